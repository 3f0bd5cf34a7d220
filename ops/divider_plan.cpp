// SPDX-License-Identifier: MIT
#include "ops/divider_plan.h"

#include "model/register_image.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <compare>
#include <limits>
#include <utility>

namespace {

// With kMaxWhole this keeps digits below 10^16, inside 64 bits. In Check, digits times 10^9 times
// the 10^6 for ppm stays below 10^31, which leaves a factor of about 10^7 for the divisors before
// 128 bits run out.
constexpr int kMaxScale = 9;
constexpr std::int64_t kMaxWhole = 10'000'000;

// An unsigned integer of 128 bits in four 32-bit limbs (least significant first), with just what
// the exact comparisons need: the product of digits (below 10^16) with factors that each fit in
// 32 bits, which stays below 2^125 here. Plain 64-bit arithmetic, so every architecture has it.
class Wide {
public:
    explicit Wide(std::uint64_t v) : limbs_{Low(v), Low(v >> 32), 0, 0} {}

    Wide& operator*=(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : limbs_) {
            const std::uint64_t product = std::uint64_t{limb} * factor + carry;
            limb = Low(product);
            carry = product >> 32;
        }
        return *this;
    }
    friend Wide operator*(Wide a, std::uint32_t factor) { return a *= factor; }

    // a - b for a >= b.
    friend Wide operator-(const Wide& a, const Wide& b) {
        Wide d(0);
        std::uint64_t borrow = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const std::uint64_t v = std::uint64_t{a.limbs_[i]} - b.limbs_[i] - borrow;
            d.limbs_[i] = Low(v);
            borrow = v >> 63;
        }
        return d;
    }

    friend auto operator<=>(const Wide& a, const Wide& b) {
        return std::lexicographical_compare_three_way(a.limbs_.rbegin(), a.limbs_.rend(),
                                                      b.limbs_.rbegin(), b.limbs_.rend());
    }

    // Rounded to nearest, as a conversion from a wider integer type rounds: the top 64 bits, any
    // bit below them kept as a sticky lowest bit so that no tie is seen where there is none.
    double ToDouble() const {
        const std::uint64_t high = std::uint64_t{limbs_[3]} << 32 | limbs_[2];
        const std::uint64_t low = std::uint64_t{limbs_[1]} << 32 | limbs_[0];
        if (high == 0) {
            return static_cast<double>(low);
        }
        const int shift = 64 - std::countl_zero(high);
        std::uint64_t top = shift == 64 ? high : high << (64 - shift) | low >> shift;
        const std::uint64_t below = shift == 64 ? low : low & ((std::uint64_t{1} << shift) - 1);
        top |= below != 0;
        return std::ldexp(static_cast<double>(top), shift);
    }

private:
    static std::uint32_t Low(std::uint64_t v) { return static_cast<std::uint32_t>(v); }

    std::array<std::uint32_t, 4> limbs_;
};

// One output: fin * n / (m * p) against target, exactly. Signed error in ppm for showing, and
// whether |error| <= ppm holds without rounding.
struct OutputCheck {
    double out;
    double errorPpm;
    bool within;
};

// 10^n for the scales a decimal may have (at most kMaxScale, so 10^9 at most).
std::uint32_t Pow10(int n) {
    std::uint32_t p = 1;
    while (n-- > 0) {
        p *= 10;
    }
    return p;
}

// A decimal's digits, positive once parsed, as the start of a product.
Wide Digits(const DecimalMhz& d) {
    return Wide(static_cast<std::uint64_t>(d.digits));
}

// A divisor of the tables, a range's edge or a bound: positive and small.
std::uint32_t Factor(std::int64_t v) {
    return static_cast<std::uint32_t>(v);
}

OutputCheck Check(const DecimalMhz& fin, const DecimalMhz& target, int m, int n, int p,
                  std::uint32_t ppm) {
    // out - target = (fin.d * n * 10^t.s - t.d * m * p * 10^fin.s) / (10^(fin.s+t.s) * m * p)
    const Wide lhs = Digits(fin) * Factor(n) * Pow10(target.scale);
    const Wide rhs = Digits(target) * Factor(m) * Factor(p) * Pow10(fin.scale);
    const bool above = lhs >= rhs;
    const Wide difference = above ? lhs - rhs : rhs - lhs;
    const bool within = difference * 1'000'000 <= rhs * ppm;
    const double out = fin.value() * n / (static_cast<double>(m) * p);
    // From the exact difference, so that an exact setting shows 0 and ranks first.
    const double magnitude = difference.ToDouble() * 1e6 / rhs.ToDouble();
    return {out, above ? magnitude : -magnitude, within};
}

// Where the setting's VCO lies: the codes whose range holds it, widest margin first.
void PlaceVco(const DividerTargets& t, DividerSetting& s) {
    // Needs s.m and s.n filled in already, with m not zero.
    s.vcoMhz = VcoMhz(t.fin.value(), s.n, s.m);
    s.pllMhz = s.vcoMhz / 2;
    std::vector<std::pair<double, unsigned>> holding; // margin, code
    double nearestOutside = std::numeric_limits<double>::infinity();
    for (unsigned code = 0; code < 8; ++code) {
        const std::optional<VcoRange> range = InductorVcoRange(code, t.revisionOne);
        if (!range) {
            continue;
        }
        // Membership comes from VcoInRange, not from the sign of the margin, so rounding in vcoMhz
        // cannot drop a VCO that lies right on an edge.
        if (VcoInRange(t.fin, s.n, s.m, *range)) {
            holding.emplace_back(std::min(s.vcoMhz - range->lowMhz, range->highMhz - s.vcoMhz),
                                 code);
        } else {
            nearestOutside =
                std::min(nearestOutside, s.vcoMhz < range->lowMhz ? range->lowMhz - s.vcoMhz
                                                                  : s.vcoMhz - range->highMhz);
        }
    }
    // A stable sort leaves the lower code first where margins are equal. The front entry is the
    // one ApplyDividerSetting writes.
    std::stable_sort(holding.begin(), holding.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // ApplyDividerSetting passes a copy of a setting that was placed before, whose old codes would
    // otherwise stay in the list.
    s.inductors.clear();
    for (const auto& [margin, code] : holding) {
        s.inductors.push_back(code);
    }
    // For a range of 2300 to 2510 MHz, a VCO of 2400 has a margin of 100. A VCO of 2290 gets -10
    // if that is the nearest range. A negative margin ranks such settings behind ones that lock at
    // the same error.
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
    // Relies on ranked being sorted best first: the first setting met for an output is the one
    // kept. Kept settings are moved out, so the caller must not use ranked afterwards.
    std::vector<DividerSetting> nearest;
    for (DividerSetting& s : ranked) {
        // The same output exactly: the same ratio N / (M x P), compared in integers.
        const bool seen = std::any_of(nearest.begin(), nearest.end(), [&](const auto& n) {
            // Cross-multiplied N / (M x P): 50 / (2 x 4) and 25 / (1 x 4) both give 200. Without a
            // P1 target both p1 are 0, so the second comparison holds by itself.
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
    // Counts just the part before the point and is checked at each digit, so it cannot overflow:
    // 9999999 passes and 10000000 is refused.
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
    // Refuses an empty text, a lone point and any spelling of zero.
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
    const Wide vco = Digits(fin) * 2 * Factor(n);
    const auto edge = [&](int mhz) { return Wide(Factor(mhz)) * Factor(m) * Pow10(fin.scale); };
    return vco >= edge(range.lowMhz) && vco <= edge(range.highMhz);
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
