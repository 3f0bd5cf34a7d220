// SPDX-License-Identifier: MIT
// The two configuration slots in the board EEPROM: one register set and its checksum each. The
// board's own loader checks the checksum at power-up; a load here refuses a record whose
// checksum does not hold, so an empty or damaged slot never reaches the chip.
#pragma once

#include "model/board_state.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>

// The record of one slot: R0..R7 as in RegisterImage, then the checksum.
struct ConfigSlot {
    static constexpr int kSize = 9;
    static constexpr int kChecksumOffset = 8;

    std::array<std::uint8_t, kSize> bytes{};

    static ConfigSlot FromImage(std::span<const std::uint8_t, 8> registers);
    std::uint8_t checksum() const { return bytes[kChecksumOffset]; }
    std::span<const std::uint8_t, 8> registers() const {
        return std::span<const std::uint8_t, 8>(bytes.data(), 8);
    }
    bool checksumHolds() const;
};

// (0xFF + R0 + ... + R7) mod 256.
std::uint8_t SlotChecksum(std::span<const std::uint8_t, 8> registers);

// Where a slot lies and the page's texts for it.
struct SlotPlace {
    int address;
    const char* name;          // "CFG1"
    const char* writeError;    // a failed store
    const char* invalidRecord; // a load refused for its checksum
};

inline constexpr SlotPlace kSlotCfg1{0xA000, "CFG1", "Error writing to eeprom address 0xA000!",
                                     "No valid configuration stored in eeprom CFG1!"};
inline constexpr SlotPlace kSlotCfg2{0xA100, "CFG2", "Error writing to eeprom address 0xA100!",
                                     "No valid configuration stored in eeprom CFG2!"};

struct SlotStoreResult {
    bool recordWritten = false;
};

// Writes the image with its checksum into the slot, inside an EEPROM window (mode 0x83, primed
// with a read at 0x80). insideWindow, when set, runs before the window's closing steps, so that
// a message about the result is shown while nothing else may use the bus; the library is back at
// the chip afterwards whatever failed.
SlotStoreResult StoreSlot(const SlotPlace& slot, std::span<const std::uint8_t, 8> image,
                          const std::function<void(const SlotStoreResult&)>& insideWindow = {},
                          BoardState& board = ProgramBoard());

enum class ChipSlotStoreOutcome {
    Stored,       // the chip's registers written back, then stored in the slot
    ReadFailed,   // the register read failed: nothing written, the slot unchanged
    WriteFailed,  // the register write-back failed: the slot unchanged
    RecordFailed, // the slot's record write failed (StoreSlot's error)
};

// What the register page's Read then Store send, for a front end that shows no page: the chip's
// registers read, written back whole, then stored with their checksum into the slot. Stops at the
// first failure, so a slot is never written from registers the chip did not give.
ChipSlotStoreOutcome StoreChipRegistersInSlot(const SlotPlace& slot,
                                              BoardState& board = ProgramBoard());

struct SlotReadResult {
    bool read = false; // all nine bytes came through
    ConfigSlot record; // as read; meaningful when read
    bool valid() const { return read && record.checksumHolds(); }
};

// The slot's nine bytes, inside the read window that leaves the globals alone (mode 0x83, back
// with a chip read at 0x80).
SlotReadResult ReadSlot(const SlotPlace& slot, BoardState& board = ProgramBoard());

enum class SlotLoadOutcome {
    Loaded,          // RegisterImage holds the record
    ReadFailed,      // part-way: image and chip untouched
    InvalidChecksum, // read whole, refused: image and chip untouched
};

struct SlotLoadResult {
    SlotLoadOutcome outcome = SlotLoadOutcome::ReadFailed;
    SlotReadResult slot;
    bool chipWritten = false; // LoadSlotIntoChip: the whole-image write succeeded
    bool loaded() const { return outcome == SlotLoadOutcome::Loaded; }
};

// ReadSlot, and only a whole record whose checksum holds replaces RegisterImage.
SlotLoadResult LoadSlot(const SlotPlace& slot, BoardState& board = ProgramBoard());
// LoadSlot, then the whole-image write of the loaded image: the register page's load.
SlotLoadResult LoadSlotIntoChip(const SlotPlace& slot, BoardState& board = ProgramBoard());
