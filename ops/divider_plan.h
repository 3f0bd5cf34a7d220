// SPDX-License-Identifier: MIT
// The divider search: which M, N, P0 (and P1) codes of the divider tables turn an input
// frequency into the wanted outputs. Pure; frequencies are kept as the decimals they were typed as,
// so that "exact" means exact and a bound in ppm holds to the last digit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// digits / 10^scale, e.g. 12.5 MHz = {125, 1}.
struct DecimalMhz {
    std::int64_t digits = 0;
    int scale = 0;

    double value() const;
};

// A positive decimal as written ("25", "12.5", "0.25"): digits with at most one point, no sign,
// exponent or blanks, at most 9 digits after the point and a value below 10^7.
std::optional<DecimalMhz> ParseDecimalMhz(std::string_view text);

struct DividerTargets {
    DecimalMhz fin;
    DecimalMhz p0;
    std::optional<DecimalMhz> p1; // not asked: P1 is left out of the search
    std::uint32_t ppm = 0;        // the largest error allowed, 0 = exact
};

struct DividerSetting {
    unsigned codeM = 0, codeN = 0, codeP0 = 0, codeP1 = 0; // field values
    int m = 0, n = 0, p0 = 0, p1 = 0;                      // their divisors (p1 0 when not asked)
    double outP0 = 0, outP1 = 0;                           // MHz
    double errorP0 = 0, errorP1 = 0;                       // signed, ppm of the target
    double worstPpm = 0;                                   // the larger magnitude
};

// Every setting within the bound, best first: smallest worst error, then smallest M, then the
// smaller N, P0 and P1 codes.
std::vector<DividerSetting> PlanDividers(const DividerTargets& targets);
