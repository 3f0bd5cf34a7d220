// SPDX-License-Identifier: MIT
// The divider search: which M, N, P0 (and P1) codes of the divider tables turn an input
// frequency into the wanted outputs with the VCO inside an inductor's range. Frequencies are
// kept as the decimals they were typed as, so that "exact" means exact and a bound in ppm (or
// a range's edge) holds to the last digit.
//
// The PLL: the VCO feeds a divide-by-2 stage whose output goes to the N divider (the feedback)
// and to the post dividers, so that stage runs at Fin x N / M and the VCO at twice that.
#pragma once

#include "ops/register_ops.h"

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
    std::optional<DecimalMhz> p0; // not asked: P0 is left out of the search (P1 must be asked)
    std::optional<DecimalMhz> p1; // not asked: P1 is left out of the search
    std::uint32_t ppm = 0;        // the largest error allowed, 0 = exact
    bool anyVco = false;          // keep settings whose VCO no inductor's range holds
    bool revisionOne = true;      // the inductor column the codes come from
};

struct DividerSetting {
    unsigned codeM = 0, codeN = 0, codeP0 = 0, codeP1 = 0; // field values
    int m = 0, n = 0, p0 = 0, p1 = 0;                      // their divisors (0 when not asked)
    double outP0 = 0, outP1 = 0;                           // MHz
    double errorP0 = 0, errorP1 = 0;                       // signed, ppm of the target
    double worstPpm = 0;                                   // the larger magnitude
    double pllMhz = 0;                                     // Fin x N / M, into N and P0/P1
    double vcoMhz = 0;                                     // twice that
    std::vector<unsigned> inductors; // the codes whose range holds the VCO, in code order
    // From the VCO to the nearer edge of the first one's range; with no range holding it, minus
    // the distance to the nearest range.
    double marginMhz = 0;
};

struct DividerPlan {
    // Best first: smallest worst error, then widest VCO margin, then smallest M, then the
    // smaller N, P0 and P1 codes.
    std::vector<DividerSetting> settings;
    // settings meet the bound; else they are the nearest, one for each output frequency (at
    // most kNearest)
    bool met = false;
    // Settings of the tables (whatever their error) whose VCO some range holds: none means no
    // divider setting can lock at this input frequency.
    std::size_t lockable = 0;
};

inline constexpr std::size_t kNearest = 5;

// Settings whose VCO no range holds are left out unless targets.anyVco. With neither output
// asked the plan is empty.
DividerPlan PlanDividers(const DividerTargets& targets);

// The span of every inductor's range, for saying that none can be reached.
VcoRange AllVcoRanges();

// The VCO's frequency: 2 x fin x n / m.
double VcoMhz(double finMhz, int n, int m);
// The same inside range, exactly.
bool VcoInRange(const DecimalMhz& fin, int n, int m, const VcoRange& range);

struct DividerApplied {
    ApplyResult result;
    unsigned inductorBefore = 0;
    std::optional<unsigned> inductorWritten; // set when the chip's own did not hold the VCO
};

// The setting into the chip as `set` writes fields (one read, one write, one read back): its
// dividers, the post dividers it was asked for enabled and not bypassed, and, when the range of the
// chip's inductor (for the chip's revision) does not hold the VCO, the code with the widest
// margin that does. With no code holding it the inductor stays.
DividerApplied ApplyDividerSetting(const DividerSetting& setting, const DividerTargets& targets);
