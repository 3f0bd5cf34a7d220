// SPDX-License-Identifier: MIT
#include "cli/numbers.h"

#include "cli/format.h"

// Wraps the number parsers for command-line use: the result holds either a value or a message that
// quotes the rejected text and says what is accepted.
NumberArgument ParseNumberArgument(std::string_view what, std::string_view text, std::uint64_t max,
                                   RangeShown shown) {
    NumberArgument result;
    result.value = ParseCLiteral(text, max);
    if (!result.value) {
        // With a max of 255 the range reads 0..0xff in Hex and 0..255 in Decimal.
        result.error =
            "invalid " + std::string(what) + " '" + std::string(text) + "' (a number 0.." +
            (shown == RangeShown::Hex ? FormatHexLiteral(max) : std::to_string(max)) + ")";
    }
    return result;
}

FrequencyArgument ParseFrequencyArgument(std::string_view option, std::string_view text) {
    FrequencyInput read = ReadFrequencyMhz(text);
    FrequencyArgument result;
    result.value = read.value;
    if (!result.value) {
        result.error = "invalid " + std::string(option) + " '" + std::string(text) + "' (" +
                       read.problem + ")";
    }
    return result;
}
