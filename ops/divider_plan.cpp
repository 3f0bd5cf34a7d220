// SPDX-License-Identifier: MIT
#include "ops/divider_plan.h"

#include "model/register_image.h"

#include <algorithm>
#include <cmath>

namespace {

__extension__ typedef __int128 Wide;

constexpr int kMaxScale = 9;
constexpr std::int64_t kMaxWhole = 10'000'000;

Wide Pow10(int n) {
    Wide p = 1;
    while (n-- > 0) {
        p *= 10;
    }
    return p;
}

Wide Abs(Wide v) {
    return v < 0 ? -v : v;
}

// One output: fin * n / (m * p) against target, exactly. Signed error in ppm for showing, and
// whether |error| <= ppm holds without rounding.
struct OutputCheck {
    double out;
    double errorPpm;
    bool within;
};

OutputCheck Check(const DecimalMhz& fin, const DecimalMhz& target, int m, int n, int p,
                  std::uint32_t ppm) {
    // out - target = (fin.d * n * 10^t.s - t.d * m * p * 10^fin.s) / (10^(fin.s+t.s) * m * p)
    const Wide lhs = static_cast<Wide>(fin.digits) * n * Pow10(target.scale);
    const Wide rhs = static_cast<Wide>(target.digits) * m * p * Pow10(fin.scale);
    const bool within = Abs(lhs - rhs) * 1'000'000 <= static_cast<Wide>(ppm) * rhs;
    const double out = fin.value() * n / (static_cast<double>(m) * p);
    // From the exact difference, so that an exact setting shows 0 and ranks first.
    const double error = static_cast<double>(lhs - rhs) * 1e6 / static_cast<double>(rhs);
    return {out, error, within};
}

} // namespace

double DecimalMhz::value() const {
    return static_cast<double>(digits) / std::pow(10.0, scale);
}

std::optional<DecimalMhz> ParseDecimalMhz(std::string_view text) {
    DecimalMhz result;
    bool point = false;
    bool anyDigit = false;
    std::int64_t whole = 0;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        anyDigit = true;
        if (point) {
            if (++result.scale > kMaxScale) {
                return std::nullopt;
            }
        } else if ((whole = whole * 10 + (c - '0')) >= kMaxWhole) {
            return std::nullopt;
        }
        result.digits = result.digits * 10 + (c - '0');
    }
    if (!anyDigit || result.digits == 0) {
        return std::nullopt;
    }
    return result;
}

std::vector<DividerSetting> PlanDividers(const DividerTargets& t) {
    std::vector<DividerSetting> found;
    const unsigned p1Codes = t.p1 ? std::size(g_dividerPTable) : 1;
    for (unsigned cm = 0; cm < std::size(g_dividerMTable); ++cm) {
        for (unsigned cn = 0; cn < std::size(g_dividerNTable); ++cn) {
            for (unsigned cp0 = 0; cp0 < std::size(g_dividerPTable); ++cp0) {
                DividerSetting s;
                s.codeM = cm, s.codeN = cn, s.codeP0 = cp0;
                s.m = g_dividerMTable[cm], s.n = g_dividerNTable[cn], s.p0 = g_dividerPTable[cp0];
                const OutputCheck c0 = Check(t.fin, t.p0, s.m, s.n, s.p0, t.ppm);
                if (!c0.within) {
                    continue;
                }
                s.outP0 = c0.out;
                s.errorP0 = c0.errorPpm;
                for (unsigned cp1 = 0; cp1 < p1Codes; ++cp1) {
                    DividerSetting w = s;
                    if (t.p1) {
                        w.codeP1 = cp1;
                        w.p1 = g_dividerPTable[cp1];
                        const OutputCheck c1 = Check(t.fin, *t.p1, w.m, w.n, w.p1, t.ppm);
                        if (!c1.within) {
                            continue;
                        }
                        w.outP1 = c1.out;
                        w.errorP1 = c1.errorPpm;
                    }
                    w.worstPpm = std::max(std::fabs(w.errorP0), std::fabs(w.errorP1));
                    found.push_back(w);
                }
            }
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const DividerSetting& a, const DividerSetting& b) {
                         if (a.worstPpm != b.worstPpm) {
                             return a.worstPpm < b.worstPpm;
                         }
                         if (a.m != b.m) {
                             return a.m < b.m;
                         }
                         if (a.codeN != b.codeN) {
                             return a.codeN < b.codeN;
                         }
                         if (a.codeP0 != b.codeP0) {
                             return a.codeP0 < b.codeP0;
                         }
                         return a.codeP1 < b.codeP1;
                     });
    return found;
}
