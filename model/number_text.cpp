// SPDX-License-Identifier: MIT
#include "model/number_text.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace {

// One C locale for the whole process, made on first use.
locale_t CLocale() {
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
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    return std::string(buffer, result.ptr);
}
