// SPDX-License-Identifier: MIT
// The two configuration slots in the board EEPROM: one register set and its checksum each.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// The record of one slot: R0..R7 as in RegisterImage, then the checksum.
struct ConfigSlot {
    static constexpr int kSize = 9;
    static constexpr int kChecksumOffset = 8;

    std::array<std::uint8_t, kSize> bytes{};

    static ConfigSlot FromImage(std::span<const std::uint8_t, 8> registers);
    std::uint8_t checksum() const { return bytes[kChecksumOffset]; }
};

// (0xFF + R0 + ... + R7) mod 256. The board's loader checks it; the program only writes it.
std::uint8_t SlotChecksum(std::span<const std::uint8_t, 8> registers);

// Where a slot lies and what a failed store says.
struct SlotPlace {
    int address;
    const char* writeError;
};

inline constexpr SlotPlace kSlotCfg1{0xA000, "Error writing to eeprom address 0xA000!"};
inline constexpr SlotPlace kSlotCfg2{0xA100, "Error writing to eeprom address 0xA100!"};

// Writes RegisterImage with its checksum into the slot. A failed record write is reported while
// the library is still addressed to the EEPROM, so nothing else touches the bus meanwhile; the
// library is back at the chip afterwards whatever failed.
void StoreConfigSlot(const SlotPlace& slot);

// Reads the slot's eight register bytes; only a complete read replaces RegisterImage, so a
// failure part-way leaves the image as it was. Returns whether the image was replaced. The
// checksum is not looked at: a never-written slot loads as it stands.
bool LoadConfigSlot(const SlotPlace& slot);
