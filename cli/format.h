// SPDX-License-Identifier: MIT
// How values look on the command line's output: bytes as i2c-tools prints them, EEPROM contents as
// hexdump lines.
#pragma once

#include "model/number_text.h" // FormatByte, FormatWord

#include <cstdint>
#include <span>
#include <string>

// "0xffff": lower case, no padding.
std::string FormatHexLiteral(std::uint64_t value);

// "0000a000: 5a ff 00" for up to 16 bytes starting at address.
std::string HexdumpLine(std::uint32_t address, std::span<const std::uint8_t> bytes);
