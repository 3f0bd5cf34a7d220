// SPDX-License-Identifier: MIT
#include "ops/frequency_input.h"

#include <cstddef>

namespace {

constexpr std::size_t kDecimals = 9;    // the planner's resolution
constexpr std::size_t kWholeDigits = 7; // below 10^7 MHz
constexpr long kExponentBound = 1000;   // beyond this any value is far out of range

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Adds one in the last place of a string of digits; false when it carries out of the front.
bool Increment(std::string& digits) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return true;
        }
        digits[i] = '0';
    }
    return false;
}

} // namespace

FrequencyInput ReadFrequencyMhz(std::string_view text) {
    FrequencyInput result;
    const std::string notANumber = std::string("not ") + kFrequencyLimits;
    if (!text.empty() && text.front() == '-') {
        result.problem = "below 0; " + std::string(kFrequencyLimits);
        return result;
    }
    // digits [. digits] [e [+-] digits], as strtod reads a decimal, nothing else.
    std::string whole, fraction;
    bool point = false;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        if (IsDigit(text[i])) {
            (point ? fraction : whole) += text[i];
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (whole.empty() && fraction.empty()) {
        result.problem = notANumber;
        return result;
    }
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        const std::size_t start = i;
        for (; i < text.size() && IsDigit(text[i]); ++i) {
            if (exponent < kExponentBound)
                exponent = exponent * 10 + (text[i] - '0');
        }
        if (i == start) {
            result.problem = notANumber;
            return result;
        }
        exponent = negative ? -exponent : exponent;
    }
    if (i != text.size()) {
        result.problem = notANumber;
        return result;
    }

    // Move the point by the exponent.
    std::string digits = whole + fraction;
    long pointAt = static_cast<long>(whole.size()) + exponent;
    if (pointAt < 0) {
        digits.insert(0, static_cast<std::size_t>(-pointAt), '0');
        pointAt = 0;
    } else if (pointAt > static_cast<long>(digits.size())) {
        digits.append(static_cast<std::size_t>(pointAt) - digits.size(), '0');
    }
    whole = digits.substr(0, static_cast<std::size_t>(pointAt));
    fraction = digits.substr(static_cast<std::size_t>(pointAt));
    // Round to the resolution; what was rounded keeps no trailing zeros, what was not keeps
    // the decimals as written.
    if (fraction.size() > kDecimals) {
        const bool up = fraction[kDecimals] >= '5';
        fraction.resize(kDecimals);
        if (up && !Increment(fraction))
            whole = Increment(whole) ? whole : "1" + whole;
        while (!fraction.empty() && fraction.back() == '0')
            fraction.pop_back();
    }
    const std::size_t firstDigit = whole.find_first_not_of('0');
    whole = firstDigit == std::string::npos ? "0" : whole.substr(firstDigit);
    if (whole.size() > kWholeDigits) {
        result.problem = "too large; " + std::string(kFrequencyLimits);
        return result;
    }
    result.value = ParseDecimalMhz(fraction.empty() ? whole : whole + "." + fraction);
    if (!result.value) {
        // With at most seven whole digits and nine decimals, only 0 is left to refuse.
        result.problem =
            "0 at the planner's resolution of 0.000000001 MHz; " + std::string(kFrequencyLimits);
    }
    return result;
}
