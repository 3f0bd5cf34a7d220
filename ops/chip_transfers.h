// SPDX-License-Identifier: MIT
// Raw transfers as the I2C diagnostic page makes them, the bus clock choice, and the board
// microcontroller's ports as the Micro Ports page reads and writes them.
#pragma once

#include "model/board_state.h"

#include <cstdint>
#include <optional>
#include <span>

// Byte and word transfers to the chip at g_chipAddress from subaddress upward; false when a
// request failed (a transfer stops at the first). Words move two registers each, first byte low.
bool ReadChipBytes(int subaddress, std::span<std::uint8_t> bytes,
                   BoardState& board = ProgramBoard());
bool WriteChipBytes(int subaddress, std::span<const std::uint8_t> bytes,
                    BoardState& board = ProgramBoard());
bool ReadChipWords(int subaddress, std::span<std::uint16_t> words,
                   BoardState& board = ProgramBoard());
bool WriteChipWords(int subaddress, std::span<const std::uint16_t> words,
                    BoardState& board = ProgramBoard());

// The I2C page shows and takes each word with its two bytes exchanged; this turns a word of the
// library into the shown form and back.
constexpr std::uint16_t SwapWordBytes(std::uint32_t value) {
    return static_cast<std::uint16_t>(((value & 0xFF) << 8) | ((value >> 8) & 0xFF));
}

// The clock choice: g_fastClock set, g_chipAddress re-derived from port 3 (kept when the read
// fails: the straps are unknown), g_busMode from the clock, the library re-addressed. Returns
// whether port 3 answered.
bool ChooseBusClock(bool fast, BoardState& board = ProgramBoard());

// One port byte; nothing when the read failed.
std::optional<std::uint8_t> ReadMicroPort(int port, BoardState& board = ProgramBoard());
bool WriteMicroPort(int port, std::uint8_t value, BoardState& board = ProgramBoard());

// The chip's address pins, port 3 bits 6 (ADD0) and 7 (ADD1).
struct AddressPins {
    bool add0 = false;
    bool add1 = false;
};
std::optional<AddressPins> ReadAddressPins(BoardState& board = ProgramBoard());

// Port 3 read, its pin bits replaced (bits 5..0 go back as read; a failed read leaves them 0),
// g_chipAddress taken from the result, port 3 written. The library keeps its address: only the
// sequences that re-address it take the new one up. False when the write failed.
bool WriteAddressPins(AddressPins pins, BoardState& board = ProgramBoard());
