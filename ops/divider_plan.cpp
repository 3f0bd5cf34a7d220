// SPDX-License-Identifier: MIT
#include "ops/divider_plan.h"

#include "model/register_image.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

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

// Where the setting's VCO lies: the codes whose range holds it, widest margin first.
void PlaceVco(const DividerTargets& t, DividerSetting& s) {
    s.vcoMhz = VcoMhz(t.fin.value(), s.n, s.m);
    s.pllMhz = s.vcoMhz / 2;
    std::vector<std::pair<double, unsigned>> holding; // margin, code
    double nearestOutside = std::numeric_limits<double>::infinity();
    for (unsigned code = 0; code < 8; ++code) {
        const std::optional<VcoRange> range = InductorVcoRange(code, t.revisionOne);
        if (!range) {
            continue;
        }
        if (VcoInRange(t.fin, s.n, s.m, *range)) {
            holding.emplace_back(std::min(s.vcoMhz - range->lowMhz, range->highMhz - s.vcoMhz),
                                 code);
        } else {
            nearestOutside =
                std::min(nearestOutside, s.vcoMhz < range->lowMhz ? range->lowMhz - s.vcoMhz
                                                                  : s.vcoMhz - range->highMhz);
        }
    }
    std::stable_sort(holding.begin(), holding.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    s.inductors.clear();
    for (const auto& [margin, code] : holding) {
        s.inductors.push_back(code);
    }
    s.marginMhz = holding.empty() ? -nearestOutside : holding.front().first;
}

bool Better(const DividerSetting& a, const DividerSetting& b) {
    if (a.worstPpm != b.worstPpm) {
        return a.worstPpm < b.worstPpm;
    }
    if (a.marginMhz != b.marginMhz) {
        return a.marginMhz > b.marginMhz;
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
}

// One setting for each output frequency near the target: what else there is to choose from,
// not the same frequency by other dividers.
std::vector<DividerSetting> Nearest(std::vector<DividerSetting>& ranked) {
    std::vector<DividerSetting> nearest;
    for (DividerSetting& s : ranked) {
        // The same output exactly: the same ratio N / (M x P), compared in integers.
        const bool seen = std::any_of(nearest.begin(), nearest.end(), [&](const auto& n) {
            return s.n * n.m * n.p0 == n.n * s.m * s.p0 && s.n * n.m * n.p1 == n.n * s.m * s.p1;
        });
        if (!seen) {
            nearest.push_back(std::move(s));
        }
        if (nearest.size() == kNearest) {
            break;
        }
    }
    return nearest;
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

double VcoMhz(double finMhz, int n, int m) {
    return 2.0 * finMhz * n / m;
}

bool VcoInRange(const DecimalMhz& fin, int n, int m, const VcoRange& range) {
    // 2 * fin.d * n / (m * 10^fin.s) against each edge, without a division.
    const Wide vco = static_cast<Wide>(2) * fin.digits * n;
    const Wide scale = static_cast<Wide>(m) * Pow10(fin.scale);
    return vco >= range.lowMhz * scale && vco <= range.highMhz * scale;
}

DividerPlan PlanDividers(const DividerTargets& t) {
    DividerPlan plan;
    std::vector<DividerSetting> within;
    std::vector<DividerSetting> others;
    if (!t.p0 && !t.p1) {
        return plan;
    }
    const unsigned p0Codes = t.p0 ? std::size(g_dividerPTable) : 1;
    const unsigned p1Codes = t.p1 ? std::size(g_dividerPTable) : 1;
    for (unsigned cm = 0; cm < std::size(g_dividerMTable); ++cm) {
        for (unsigned cn = 0; cn < std::size(g_dividerNTable); ++cn) {
            DividerSetting vco;
            vco.codeM = cm, vco.codeN = cn;
            vco.m = g_dividerMTable[cm], vco.n = g_dividerNTable[cn];
            PlaceVco(t, vco);
            if (!vco.inductors.empty()) {
                plan.lockable += std::size_t{p0Codes} * p1Codes;
            } else if (!t.anyVco) {
                continue;
            }
            for (unsigned cp0 = 0; cp0 < p0Codes; ++cp0) {
                DividerSetting s = vco;
                bool p0Within = true;
                if (t.p0) {
                    s.codeP0 = cp0;
                    s.p0 = g_dividerPTable[cp0];
                    const OutputCheck c0 = Check(t.fin, *t.p0, s.m, s.n, s.p0, t.ppm);
                    s.outP0 = c0.out;
                    s.errorP0 = c0.errorPpm;
                    p0Within = c0.within;
                }
                for (unsigned cp1 = 0; cp1 < p1Codes; ++cp1) {
                    DividerSetting w = s;
                    bool meets = p0Within;
                    if (t.p1) {
                        w.codeP1 = cp1;
                        w.p1 = g_dividerPTable[cp1];
                        const OutputCheck c1 = Check(t.fin, *t.p1, w.m, w.n, w.p1, t.ppm);
                        w.outP1 = c1.out;
                        w.errorP1 = c1.errorPpm;
                        meets = meets && c1.within;
                    }
                    w.worstPpm = std::max(std::fabs(w.errorP0), std::fabs(w.errorP1));
                    (meets ? within : others).push_back(std::move(w));
                }
            }
        }
    }
    plan.met = !within.empty();
    plan.settings = plan.met ? std::move(within) : std::move(others);
    std::stable_sort(plan.settings.begin(), plan.settings.end(), Better);
    if (!plan.met) {
        plan.settings = Nearest(plan.settings);
    }
    return plan;
}

VcoRange AllVcoRanges() {
    VcoRange all{std::numeric_limits<int>::max(), 0};
    for (unsigned code = 0; code < 8; ++code) {
        if (const std::optional<VcoRange> r = InductorVcoRange(code, true)) {
            all.lowMhz = std::min(all.lowMhz, r->lowMhz);
            all.highMhz = std::max(all.highMhz, r->highMhz);
        }
    }
    return all;
}

DividerApplied ApplyDividerSetting(const DividerSetting& s, const DividerTargets& t) {
    DividerApplied applied;
    applied.result = ApplyChosenAssignments([&](const std::uint8_t* image) {
        std::vector<FieldAssignment> a = {{&fields::DividerM, s.codeM},
                                          {&fields::DividerN, s.codeN}};
        if (t.p0) {
            a.push_back({&fields::DividerP0, s.codeP0});
            a.push_back({&fields::P0PostDividerEnable, 1});
            a.push_back({&fields::P0BypassPll, 0});
        }
        if (t.p1) {
            a.push_back({&fields::DividerP1, s.codeP1});
            a.push_back({&fields::P1PostDividerEnable, 1});
            a.push_back({&fields::P1BypassPll, 0});
        }
        // The codes the chip's revision offers for this VCO, ranked as the plan ranks them.
        DividerTargets chip = t;
        chip.revisionOne = IsRevisionOne(image[0]);
        DividerSetting placed = s;
        PlaceVco(chip, placed);
        applied.inductorBefore = Decode(fields::Inductor, image);
        const bool holds = std::find(placed.inductors.begin(), placed.inductors.end(),
                                     applied.inductorBefore) != placed.inductors.end();
        if (!holds && !placed.inductors.empty()) {
            applied.inductorWritten = placed.inductors.front();
            a.push_back({&fields::Inductor, placed.inductors.front()});
        }
        return a;
    });
    return applied;
}
