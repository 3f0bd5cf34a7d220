// SPDX-License-Identifier: MIT
// Numbers typed on the command line: C literals, read strictly. A value that is not wholly a
// number of its range is refused, never cut to one: a script's typo must not reach the board.
#pragma once

#include "model/number_text.h"
#include "ops/divider_plan.h"
#include "ops/frequency_input.h"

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
// Addresses and bytes show their range in hex; counts, times and bounds in decimal.
enum class RangeShown { Hex, Decimal };
NumberArgument ParseNumberArgument(std::string_view what, std::string_view text, std::uint64_t max,
                                   RangeShown shown = RangeShown::Hex);

// A frequency in MHz as ReadFrequencyMhz takes it, or the usage message for `option`:
// "invalid --fin 'x' (not a frequency in MHz above 0 and below 10000000, such as 25, ...)".
struct FrequencyArgument {
    std::optional<DecimalMhz> value;
    std::string error;
};
FrequencyArgument ParseFrequencyArgument(std::string_view option, std::string_view text);
