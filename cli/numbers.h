// SPDX-License-Identifier: MIT
// Numbers typed on the command line: C literals, read strictly. A value that is not wholly a
// number of its range is refused, never cut to one: a script's typo must not reach the board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Decimal, 0x/0X hexadecimal or 0-prefixed octal, as C writes an unsigned integer constant (no
// sign, no suffix, no blanks). Nothing for anything else or a value above max.
std::optional<std::uint64_t> ParseCLiteral(std::string_view text, std::uint64_t max = UINT64_MAX);

// A number argument with its range, or the usage message that says why it is not one:
// "invalid ADDR '0x1g' (a number 0..0xffff)".
struct NumberArgument {
    std::optional<std::uint64_t> value;
    std::string error;
};
NumberArgument ParseNumberArgument(std::string_view what, std::string_view text, std::uint64_t max);
