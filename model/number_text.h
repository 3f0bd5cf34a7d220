// SPDX-License-Identifier: MIT
// Number text in the C locale whatever the process locale is, on plain strings, for the layers
// that have no Qt; the pages' QString forms use these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// As atof: the longest leading number, 0.0 when there is none.
double ParseCDouble(std::string_view text);

// "%.3f".
std::string FormatCFixed3(double value);
// "%.*f".
std::string FormatCFixed(double value, int decimals);

// "0x3c": a byte as i2c-tools prints it, lower case, two digits; the command line, register-set
// files and Python show bytes so.
std::string FormatByte(std::uint8_t value);
// "0x3c0a": a word or an EEPROM address, four digits.
std::string FormatWord(std::uint16_t value);

// Decimal, 0x/0X hexadecimal or 0-prefixed octal, as C writes an unsigned integer constant (no
// sign, no suffix, no blanks), read strictly: nothing for anything else or a value above max.
std::optional<std::uint64_t> ParseCLiteral(std::string_view text, std::uint64_t max = UINT64_MAX);
