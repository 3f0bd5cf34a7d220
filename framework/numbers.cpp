// SPDX-License-Identifier: MIT
#include "framework/numbers.h"

#include <limits>

namespace {

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<int> ParseDecimalInt(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || *p < '0' || *p > '9')
        return std::nullopt;
    // Accumulate as a negative number so that INT_MIN fits.
    long long value = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        value = value * 10 - (*p - '0');
        if (value < static_cast<long long>(std::numeric_limits<int>::min()) - 1)
            return std::nullopt;
        ++p;
    }
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p != end)
        return std::nullopt;
    if (!negative)
        value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<std::uint32_t> ParseHex(const QString& text) {
    // Characters beyond Latin-1 become '?', which ends the number as any other non-digit does.
    const QByteArray bytes = text.toLatin1();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    while (p < end && IsCSpace(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // "0x" counts as a prefix only when a hex digit follows; otherwise the 0 is the number.
    if (end - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0)
        p += 2;
    if (p == end || HexDigit(*p) < 0)
        return std::nullopt;
    // As a 64-bit strtoul (that of the program's platform), saturating, then cut to the 32 bits
    // the caller keeps: the same value on every architecture, 32-bit ones included.
    std::uint64_t value = 0;
    bool overflow = false;
    for (; p < end && HexDigit(*p) >= 0; ++p) {
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4))
            overflow = true;
        value = (value << 4) | static_cast<std::uint64_t>(HexDigit(*p));
    }
    if (overflow)
        return static_cast<std::uint32_t>(std::numeric_limits<std::uint64_t>::max());
    if (negative)
        value = ~value + 1;
    return static_cast<std::uint32_t>(value);
}

QString FormatHex(std::uint32_t value, int digits) {
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}
