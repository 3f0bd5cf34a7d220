// SPDX-License-Identifier: MIT
#include "cli/numbers.h"

#include "cli/format.h"

std::optional<std::uint64_t> ParseCLiteral(std::string_view text, std::uint64_t max) {
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '0') {
        base = 8;
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        if (digit >= base || digit > max || value > (max - digit) / base) {
            return std::nullopt;
        }
        value = value * base + digit;
    }
    return value;
}

NumberArgument ParseNumberArgument(std::string_view what, std::string_view text,
                                   std::uint64_t max) {
    NumberArgument result;
    result.value = ParseCLiteral(text, max);
    if (!result.value) {
        result.error = "invalid " + std::string(what) + " '" + std::string(text) +
                       "' (a number 0.." + FormatHexLiteral(max) + ")";
    }
    return result;
}
