// SPDX-License-Identifier: MIT
// The board EEPROM (64 KiB at 0xA0, 16-bit addresses): single bytes as the EEPROM page reads
// and writes them, ranges read whole (the backup), and the firmware download with its verify
// pass. Every sequence runs inside an EEPROM window whose closing steps run on every path, so
// the library is back at the chip afterwards.
#pragma once

#include "model/board_state.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr std::size_t kEepromBytes = 65536;

// One byte in a window of mode 0x83 closed with a chip read at the same sub-address; nothing
// when the read failed.
std::optional<std::uint8_t> ReadEepromByte(int address, BoardState& board = ProgramBoard());
// One byte in a window of mode 0x03, primed with a read at the address and closed with a chip
// read there; false when the write failed.
bool WriteEepromByte(int address, std::uint8_t value, BoardState& board = ProgramBoard());

enum class EepromPhase { Writing, Verifying, Reading };

struct EepromHooks {
    // After each byte (done of total) and once with done = 0 at the start of each pass.
    std::function<void(std::size_t done, std::size_t total, EepromPhase phase)> progress;
    // Asked before each byte; true stops the sequence there (closing steps still run).
    std::function<bool()> cancelled;
};

enum class FirmwareFileOutcome { Loaded, OpenFailed, ReadFailed, TooLarge };

struct FirmwareFile {
    FirmwareFileOutcome outcome = FirmwareFileOutcome::OpenFailed;
    std::vector<std::uint8_t> bytes; // the file's bytes when Loaded
};

// Reads the file to its end before anything is written: a file the EEPROM cannot hold is
// refused whole instead of wrapping round onto its own start and the configuration slots. The
// path is in the file system's encoding.
FirmwareFile ReadFirmwareFile(const std::string& path);

enum class DownloadOutcome {
    Succeeded,
    TooLarge,       // more than kEepromBytes: refused before the EEPROM was addressed
    WriteFailed,    // the write pass stopped at stoppedAt
    ReadBackFailed, // the verify pass could not read stoppedAt
    VerifyFailed,   // firstMismatch holds another byte
    Cancelled,      // hooks.cancelled said so before byte stoppedAt
};

struct DownloadResult {
    DownloadOutcome outcome = DownloadOutcome::TooLarge;
    // Reading: the read before the write pass of DownloadFirmwareChanges (ReadBackFailed or
    // Cancelled there left the EEPROM as it was).
    EepromPhase stoppedIn = EepromPhase::Writing;
    std::size_t stoppedAt = 0;    // the byte count reached: the failing byte, or the size when done
    std::size_t bytesWritten = 0; // bytes of the write pass that went in
    std::optional<std::size_t> firstMismatch;
};

// The EEPROM page's download from address 0: one window of mode 0x03 primed at 0, the write
// pass (one byte write each), the verify pass against image (one byte read each), then the
// window closed with a chip read at the byte count reached. insideWindow, when set, runs before
// the closing steps (the page shows its outcome box there, with the refresh tick held off).
DownloadResult DownloadFirmware(std::span<const std::uint8_t> image, const EepromHooks& hooks = {},
                                const std::function<void(const DownloadResult&)>& insideWindow = {},
                                BoardState& board = ProgramBoard());

// The download that does only what it must, for the command line and Python: one window of
// mode 0x83 (400 kHz, as the slots use), the EEPROM read first in words (request 0x98, two bytes
// each), then only the bytes that differ written (a word write where both bytes of an aligned
// pair differ, so that one write cycle takes two bytes; a byte write otherwise), then every byte
// of the image read back in words and compared. Succeeded only when every byte compared equal
// after the writes. The window closes with a chip read at 0x80 on every path.
DownloadResult DownloadFirmwareChanges(std::span<const std::uint8_t> image,
                                       const EepromHooks& hooks = {},
                                       BoardState& board = ProgramBoard());

// The verify pass alone, in a window of its own of the same mode.
DownloadResult VerifyFirmware(std::span<const std::uint8_t> image, const EepromHooks& hooks = {},
                              BoardState& board = ProgramBoard());

struct EepromReadResult {
    std::vector<std::uint8_t> bytes; // what was read, from address on
    bool complete = false;           // every byte asked for came through
    bool cancelled = false;
    bool refused = false; // the range lies outside the EEPROM: nothing was sent
};

// length bytes from address upward in one window of mode 0x83 (closed with a chip read at
// 0x80); stops at the first byte that fails. ReadEeprom(0, kEepromBytes) is the whole backup.
EepromReadResult ReadEeprom(std::size_t address, std::size_t length, const EepromHooks& hooks = {},
                            BoardState& board = ProgramBoard());
