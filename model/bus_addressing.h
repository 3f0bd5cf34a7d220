// SPDX-License-Identifier: MIT
// How the library is told to address the chip, and the program-wide flags that go with it.
#pragma once

#include <cstdint>

// The program's one board (ProgramBoard(), model/board_state.h):
// The chip's device address as handed to the library (0xD0..0xD3; 0xA0 inside an EEPROM window
// that saves the address).
extern std::uint32_t& g_chipAddress;
// 1 = 400 kHz I2C clock, 0 = 100 kHz.
extern std::uint8_t& g_fastClock;
// The mode byte handed over with g_chipAddress: 0x82, 0x02, 0x83 or 0x03.
extern std::uint8_t& g_busMode;
// 1 when the block-diagram page's last refresh found Revision = 1.
extern int& g_revisionOne;

constexpr std::uint32_t kEepromAddress = 0xA0;
constexpr std::uint8_t kModeChipFast = 0x82;
constexpr std::uint8_t kModeChipSlow = 0x02;
constexpr std::uint8_t kModeEepromFast = 0x83;
constexpr std::uint8_t kModeEepromSlow = 0x03;

// 0xD0 | ADD1 << 1 | ADD0, from port 3 bits 7:6.
constexpr std::uint32_t ChipAddressFromPort3(std::uint8_t port3) {
    return 0xD0u | ((static_cast<std::uint32_t>(port3) >> 6) & 3u);
}

// 0x82 when the fast clock is chosen, else 0x02.
constexpr std::uint8_t ChipModeFromClock(std::uint8_t fastClock) {
    return fastClock != 0 ? kModeChipFast : kModeChipSlow;
}
