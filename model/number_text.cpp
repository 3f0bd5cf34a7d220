// SPDX-License-Identifier: MIT
#include "model/number_text.h"

#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {

// One C locale for the whole process, made on first use.
locale_t CLocale() {
    // The static is initialised once even if threads race to the first call, and the locale is
    // kept until the process ends.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

} // namespace

double ParseCDouble(std::string_view text) {
    // strtod needs the terminating NUL a view does not promise.
    const std::string terminated(text);
    return strtod_l(terminated.c_str(), nullptr, CLocale());
}

std::string FormatCFixed3(double value) {
    return FormatCFixed(value, 3);
}

std::string FormatCFixed(double value, int decimals) {
    // The largest double has 309 integer digits; with a sign and the point, that leaves room for
    // 89 decimals at any magnitude.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // to_chars writes no terminating NUL, so the end pointer sets the length.
    return std::string(buffer, result.ptr);
}

std::optional<std::uint64_t> ParseCLiteral(std::string_view text, std::uint64_t max) {
    unsigned base = 10;
    // A bare "0x" is too short for this branch and fails on its 'x' as octal; a lone "0" stays
    // decimal.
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
        // Tests value * base + digit <= max without overflowing. With max 255, "255" passes
        // because 25 <= (255 - 5) / 10 = 25, and "256" fails because 25 > (255 - 6) / 10 = 24.
        // Testing digit > max first keeps the subtraction from wrapping.
        if (digit >= base || digit > max || value > (max - digit) / base) {
            return std::nullopt;
        }
        value = value * base + digit;
    }
    return value;
}

std::string FormatByte(std::uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(value));
    return text;
}

std::string FormatWord(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(value));
    return text;
}
