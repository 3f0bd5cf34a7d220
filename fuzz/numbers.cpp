// SPDX-License-Identifier: MIT
// The number conversions the pages use, against the C library in the C locale as the oracle.
//
// Every input is tried twice as text, once byte for byte as Latin-1 (so NUL and every byte value
// reach the parsers) and once decoded as UTF-8 (characters beyond Latin-1). The oracle reads the
// text's UTF-8 bytes; the C conversions stop at the first NUL or non-ASCII byte, exactly where a
// number ends for the parsers too. With at least eight bytes, the first eight are also taken as
// the bits of a double for the formatter.
//
// The process runs under a German locale when one is installed (decimal comma), as the program
// does for German users; the oracle switches its own thread to the C locale for each call.
#include "framework/numbers.h"
#include "model/number_text.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <optional>
#include <string>

namespace {

locale_t g_cLocale;

// Runs `f` with this thread in the C locale.
template <typename F> auto InCLocale(F f) {
    const locale_t previous = uselocale(g_cLocale);
    auto result = f();
    uselocale(previous);
    return result;
}

[[noreturn]] void Fail(const char* what, const std::string& text, const std::string& detail) {
    std::fprintf(stderr, "%s\ntext (%zu bytes):", what, text.size());
    for (unsigned char c : text) {
        std::fprintf(stderr, " %02X", c);
    }
    std::fprintf(stderr, "\n%s\n", detail.c_str());
    std::abort();
}

std::string Show(std::optional<std::uint32_t> v) {
    return v ? std::to_string(*v) : std::string("nothing");
}
std::string Show(std::optional<int> v) {
    return v ? std::to_string(*v) : std::string("nothing");
}

// strtoul(base 16): whenever it consumed digits, ParseHex gives the same value modulo 2^32, and
// nothing when it found none. Overflow needs no case of its own: strtoul then returns ULONG_MAX
// whatever the sign, whose low 32 bits, 0xFFFFFFFF, are what ParseHex must give. "0x" with no
// hex digit after it is the number 0 followed by text (strtoul stops after the 0).
void CheckHex(const QString& text, const std::string& bytes) {
    const char* begin = bytes.c_str();
    char* end = nullptr;
    const unsigned long expected = InCLocale([&] { return std::strtoul(begin, &end, 16); });
    const std::optional<std::uint32_t> parsed = ParseHex(text);
    const std::optional<std::uint32_t> want =
        end == begin ? std::nullopt
                     : std::optional<std::uint32_t>(static_cast<std::uint32_t>(expected));
    if (parsed != want) {
        Fail("ParseHex disagrees with strtoul", bytes,
             "ParseHex: " + Show(parsed) + ", strtoul: " + Show(want));
    }
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The data exchange takes the whole text or nothing: blanks (space, tab) around, one optional
// sign right before the digits, the digits read by strtol, and the value within int.
void CheckDecimal(const QString& text, const std::string& bytes) {
    const char* p = bytes.c_str();
    const char* const stop = p + bytes.size(); // past any NUL inside the text
    while (p < stop && IsBlank(*p)) {
        ++p;
    }
    std::optional<int> want;
    // strtol would also skip other white space and accept a lone sign before it; the text
    // must go straight to a sign or a digit.
    const bool startsWell =
        p < stop && ((*p >= '0' && *p <= '9') ||
                     ((*p == '+' || *p == '-') && p + 1 < stop && p[1] >= '0' && p[1] <= '9'));
    if (startsWell) {
        char* end = nullptr;
        errno = 0;
        const long value = InCLocale([&] { return std::strtol(p, &end, 10); });
        const bool range = errno != ERANGE && value >= INT_MIN && value <= INT_MAX;
        const char* rest = end;
        while (rest < stop && IsBlank(*rest)) {
            ++rest;
        }
        if (end != p && rest == stop && range) {
            want = static_cast<int>(value);
        }
    }
    const std::optional<int> parsed = ParseDecimalInt(text);
    if (parsed != want) {
        Fail("ParseDecimalInt disagrees with strtol", bytes,
             "ParseDecimalInt: " + Show(parsed) + ", expected: " + Show(want));
    }
}

bool SameDouble(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) {
        return true;
    }
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string Bits(double v) {
    char buffer[64];
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    std::snprintf(buffer, sizeof buffer, "%a (0x%016llX)", v,
                  static_cast<unsigned long long>(bits));
    return buffer;
}

// strtod in the C locale, bit for bit; any NaN matches any NaN.
double CheckDouble(const std::string& bytes) {
    const double expected = InCLocale([&] { return std::strtod(bytes.c_str(), nullptr); });
    const double parsed = ParseCDouble(bytes);
    if (!SameDouble(parsed, expected)) {
        Fail("ParseCDouble disagrees with strtod", bytes,
             "ParseCDouble: " + Bits(parsed) + ", strtod: " + Bits(expected));
    }
    return parsed;
}

// snprintf("%.3f") in the C locale, character for character.
void CheckFixed3(double value, const std::string& origin) {
    char buffer[512];
    const int n = InCLocale([&] { return std::snprintf(buffer, sizeof buffer, "%.3f", value); });
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
        Fail("snprintf(\"%.3f\") did not fit", origin, Bits(value));
    }
    const std::string formatted = FormatCFixed3(value);
    if (formatted != std::string(buffer, static_cast<std::size_t>(n))) {
        Fail("FormatCFixed3 disagrees with snprintf(\"%.3f\")", origin,
             Bits(value) + "\nFormatCFixed3: " + formatted +
                 "\nsnprintf:     " + std::string(buffer, static_cast<std::size_t>(n)));
    }
}

void CheckText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const std::string bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    CheckHex(text, bytes);
    CheckDecimal(text, bytes);
    CheckFixed3(CheckDouble(bytes), bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (g_cLocale == static_cast<locale_t>(nullptr)) {
        std::fprintf(stderr, "no C locale\n");
        std::abort();
    }
    const char* chosen = std::setlocale(LC_ALL, "de_DE.UTF-8");
    std::fprintf(stderr, "fuzz_numbers: process locale %s\n",
                 chosen ? chosen : "C (de_DE.UTF-8 missing)");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* chars = reinterpret_cast<const char*>(data);
    const auto length = static_cast<qsizetype>(size);
    CheckText(QString::fromLatin1(chars, length));
    CheckText(QString::fromUtf8(chars, length));
    if (size >= sizeof(double)) {
        double value;
        std::memcpy(&value, data, sizeof value);
        CheckFixed3(value, std::string(chars, sizeof value));
    }
    return 0;
}
