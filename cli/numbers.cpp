// SPDX-License-Identifier: MIT
#include "cli/numbers.h"

#include "cli/format.h"

// Wraps the number parsers for command-line use: each function returns the parsed value, or an
// empty value with a message quoting the typed text.
NumberArgument ParseNumberArgument(std::string_view what, std::string_view text,
                                   std::uint64_t max) {
    NumberArgument result;
    result.value = ParseCLiteral(text, max);
    if (!result.value) {
        // The limit is shown in hex whatever base was typed: a max of 65535 reads "0..0xffff".
        result.error = "invalid " + std::string(what) + " '" + std::string(text) +
                       "' (a number 0.." + FormatHexLiteral(max) + ")";
    }
    return result;
}

FrequencyArgument ParseFrequencyArgument(std::string_view option, std::string_view text) {
    FrequencyArgument result;
    result.value = ParseDecimalMhz(text);
    if (!result.value) {
        result.error = "invalid " + std::string(option) + " '" + std::string(text) +
                       "' (a frequency in MHz above 0, such as 25 or 12.5)";
    }
    return result;
}
