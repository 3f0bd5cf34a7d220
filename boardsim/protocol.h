// SPDX-License-Identifier: MIT
// Request codes, bus targets and frame layout shared by the firmware, the server and the tool.
#pragma once

#include <cstddef>
#include <cstdint>

namespace boardsim {

enum RequestCode : std::uint8_t {
    kByteRead = 0x92,
    kByteWrite = 0x93,
    kSetHwAddress = 0x95,
    kReadPort = 0x96,
    kWritePort = 0x97,
    kWordRead = 0x98,
    kWordWrite = 0x99,
    kWordPrefix = 0x9A,
};

constexpr std::uint8_t kEepromAddress = 0xA0;
constexpr std::uint8_t kChipBaseAddress = 0xD0;
constexpr std::uint16_t kFirstRegister = 0x80;
constexpr std::size_t kRegisterCount = 8;
constexpr std::size_t kEepromSize = 65536;
constexpr std::uint16_t kCfg1Address = 0xA000;
constexpr int kPortCount = 4;

// Mode byte bit 0: sub-addresses are 16 bits wide (the EEPROM), else 8 bits (the chip).
constexpr std::uint8_t kModeWide = 0x01;
// Mode byte bit 7: the bus runs at 400 kHz, else at 100 kHz.
constexpr std::uint8_t kModeFastClock = 0x80;
// The firmware's mode after reset: the chip at 100 kHz.
constexpr std::uint8_t kResetMode = 0x02;

// Port 0 bits.
constexpr std::uint8_t kPowerOff = 0x02;   // 1.8 V board power, 0 = on
constexpr std::uint8_t kSupplyBits = 0x1C; // AVDD, VDD1, VDD2: 0 while the power is on
constexpr std::uint8_t kStatusBit = 0x20;  // the chip's STATUS pin: PLL locked
constexpr std::uint8_t kI2cClosed = 0x40;  // switch between the bus and the chip, 1 = closed
constexpr int kStrapShift = 6;             // port 3 bits 7:6 are the chip's ADD1:ADD0

// Socket frame: the 6-byte request record, then the reply length; the answer is a status byte
// followed, on success only, by the reply.
constexpr std::size_t kFrameSize = 8;
// The status that refuses a request because another program holds the board.
constexpr std::uint8_t kStatusInUse = 4;

} // namespace boardsim
