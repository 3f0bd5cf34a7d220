// SPDX-License-Identifier: MIT
// Numbers typed on the command line: C literals, read strictly. A value that is not wholly a
// number of its range is refused, never cut to one: a script's typo must not reach the board.
#pragma once

#include "model/number_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// ParseCLiteral (model/number_text.h) reads each one.

// A number argument with its range, or the usage message that says why it is not one:
// "invalid ADDR '0x1g' (a number 0..0xffff)".
struct NumberArgument {
    std::optional<std::uint64_t> value;
    std::string error;
};
NumberArgument ParseNumberArgument(std::string_view what, std::string_view text, std::uint64_t max);
