// SPDX-License-Identifier: MIT
// The divider planner against the PLL's formula and the inductors' VCO ranges, worked out here
// in integers for a table of targets; and --apply's choice of inductor on a simulated chip.
#include "ops/divider_plan.h"
#include "tests/ops/ops_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <tuple>

namespace {

using opstest::OpsTest;

// The ranges as the revision-one texts print them, in MHz; none for "Reserved".
struct Range {
    int low, high;
};
const std::optional<Range> kRanges[8] = {Range{2300, 2510}, Range{2370, 2580}, std::nullopt,
                                         Range{2440, 2650}, Range{2300, 2510}, Range{2550, 2760},
                                         Range{2300, 2510}, Range{2440, 2650}};

TEST(InductorRanges, RevisionOneTextsGiveTheRangesAndRevisionZeroTheSameCodes) {
    for (unsigned code = 0; code < 8; ++code) {
        SCOPED_TRACE(code);
        const std::optional<VcoRange> one = InductorVcoRange(code, true);
        ASSERT_EQ(one.has_value(), kRanges[code].has_value());
        if (one) {
            EXPECT_EQ(one->lowMhz, kRanges[code]->low);
            EXPECT_EQ(one->highMhz, kRanges[code]->high);
        }
        // Revision 0 reserves codes 2 and 6; its other codes take the revision-one range.
        const std::optional<VcoRange> zero = InductorVcoRange(code, false);
        if (code == 2 || code == 6) {
            EXPECT_FALSE(zero);
        } else {
            EXPECT_EQ(zero, one);
        }
    }
}

// One setting of the tables worked out from first principles: fin = digits / 10^scale.
struct Reference {
    long double out0, out1, vco;
    std::set<unsigned> holding;
    bool within;
};

Reference Work(const DividerTargets& t, int m, int n, int p0, int p1, bool revisionOne) {
    Reference r{};
    const long double fin = static_cast<long double>(t.fin.digits) / std::pow(10.0L, t.fin.scale);
    r.out0 = p0 ? fin * n / (m * p0) : 0;
    r.out1 = p1 ? fin * n / (m * p1) : 0;
    r.vco = 2 * fin * n / m;
    // VCO x m x 10^scale = 2 x digits x n, in integers.
    const long long vcoScaled = 2LL * t.fin.digits * n;
    long long scale = m;
    for (int i = 0; i < t.fin.scale; ++i)
        scale *= 10;
    for (unsigned code = 0; code < 8; ++code) {
        if (!kRanges[code] || (!revisionOne && (code == 2 || code == 6)))
            continue;
        if (vcoScaled >= kRanges[code]->low * scale && vcoScaled <= kRanges[code]->high * scale)
            r.holding.insert(code);
    }
    const auto ppm = [](long double out, const DecimalMhz& target) {
        const long double want =
            static_cast<long double>(target.digits) / std::pow(10.0L, target.scale);
        return std::fabs(out - want) / want * 1e6L;
    };
    r.within = (!t.p0 || ppm(r.out0, *t.p0) <= t.ppm + 1e-6L) &&
               (!t.p1 || ppm(r.out1, *t.p1) <= t.ppm + 1e-6L);
    return r;
}

DecimalMhz D(const char* text) {
    return *ParseDecimalMhz(text);
}

DividerTargets T(const char* fin, const char* p0, const char* p1 = nullptr, std::uint32_t ppm = 0,
                 bool anyVco = false, bool revisionOne = true) {
    DividerTargets t;
    t.fin = D(fin);
    if (p0)
        t.p0 = D(p0);
    if (p1)
        t.p1 = D(p1);
    t.ppm = ppm;
    t.anyVco = anyVco;
    t.revisionOne = revisionOne;
    return t;
}

TEST(DividerPlan, EverySettingHoldsTheFormulaAndTheRangesAndNoneIsMissed) {
    struct Case {
        const char* what;
        DividerTargets targets;
        std::size_t expected; // settings listed (within the bound, or the nearest)
        bool met;
    };
    const Case cases[] = {
        {"125 -> 156.25 exactly: PLL 1250, VCO 2500", T("125", "156.25"), 3, true},
        {"33.3 -> 99.9: N=40 gives VCO 2664, inside inductor 5 only; no P gives 99.9",
         T("33.3", "99.9"), 5, false},
        {"30 -> 120 and 30: both outputs from VCO 2400", T("30", "120", "30"), 1, true},
        {"125 -> 156.3: nothing exact, the nearest", T("125", "156.3"), 5, false},
        {"125 -> 156.3 within 320 ppm", T("125", "156.3", nullptr, 320), 3, true},
        {"25 -> 100: no VCO in range at 25 MHz", T("25", "100"), 0, false},
        {"25 -> 100 with any VCO: the 13 exact settings", T("25", "100", nullptr, 0, true), 13,
         true},
        {"115 -> 143.75: VCO 2300, the low edge", T("115", "143.75"), 3, true},
        {"125.5001 -> 156.875125: VCO 2510.002, just above 2.51", T("125.5001", "156.875125"), 3,
         true},
        {"revision 0 lists no code 6", T("30", "120", nullptr, 0, false, false), 1, true},
        {"P1 alone: 125 -> 156.25", T("125", nullptr, "156.25"), 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DividerTargets& t = c.targets;
        const DividerPlan plan = PlanDividers(t);
        EXPECT_EQ(plan.met, c.met);
        ASSERT_EQ(plan.settings.size(), c.expected);

        // Every setting of the tables, worked out here: how many lock, and how many meet.
        std::size_t lockable = 0, meeting = 0;
        for (int cm = 0; cm < 4; ++cm)
            for (int cn = 0; cn < 10; ++cn)
                for (int cp0 = 0; cp0 < (t.p0 ? 11 : 1); ++cp0)
                    for (int cp1 = 0; cp1 < (t.p1 ? 11 : 1); ++cp1) {
                        const Reference r = Work(t, g_dividerMTable[cm], g_dividerNTable[cn],
                                                 t.p0 ? g_dividerPTable[cp0] : 0,
                                                 t.p1 ? g_dividerPTable[cp1] : 0, t.revisionOne);
                        lockable += !r.holding.empty();
                        meeting += r.within && (t.anyVco || !r.holding.empty());
                    }
        EXPECT_EQ(plan.lockable, lockable);
        if (c.met) {
            EXPECT_EQ(plan.settings.size(), meeting);
        } else {
            EXPECT_EQ(meeting, 0u);
        }

        std::set<std::pair<double, double>> outputs;
        for (std::size_t i = 0; i < plan.settings.size(); ++i) {
            const DividerSetting& s = plan.settings[i];
            SCOPED_TRACE("M=" + std::to_string(s.m) + " N=" + std::to_string(s.n) +
                         " P0=" + std::to_string(s.p0) + " P1=" + std::to_string(s.p1));
            EXPECT_EQ(s.m, g_dividerMTable[s.codeM]);
            EXPECT_EQ(s.n, g_dividerNTable[s.codeN]);
            EXPECT_EQ(s.p0, t.p0 ? g_dividerPTable[s.codeP0] : 0);
            const Reference r = Work(t, s.m, s.n, s.p0, s.p1, t.revisionOne);
            EXPECT_NEAR(s.outP0, r.out0, 1e-9);
            EXPECT_NEAR(s.outP1, r.out1, 1e-9);
            EXPECT_NEAR(s.vcoMhz, r.vco, 1e-9);
            EXPECT_NEAR(s.pllMhz, r.vco / 2, 1e-9);
            EXPECT_EQ(std::set<unsigned>(s.inductors.begin(), s.inductors.end()), r.holding);
            EXPECT_EQ(r.within, c.met);
            if (!t.anyVco) {
                EXPECT_FALSE(s.inductors.empty());
            }
            // The first code has the widest margin, and the margin is its distance to an edge.
            if (!s.inductors.empty()) {
                const Range& best = *kRanges[s.inductors.front()];
                const double margin = std::min(s.vcoMhz - best.low, best.high - s.vcoMhz);
                EXPECT_NEAR(s.marginMhz, margin, 1e-9);
                for (unsigned code : s.inductors) {
                    const Range& other = *kRanges[code];
                    EXPECT_GE(margin + 1e-9, std::min(s.vcoMhz - other.low, other.high - s.vcoMhz));
                }
            } else {
                EXPECT_LT(s.marginMhz, 0);
            }
            if (!c.met) {
                EXPECT_TRUE(outputs.insert({s.outP0, s.outP1}).second)
                    << "the nearest are one for each output frequency";
            }
            // Ranked by error, then by margin.
            if (i > 0) {
                const DividerSetting& before = plan.settings[i - 1];
                EXPECT_TRUE(before.worstPpm < s.worstPpm ||
                            (before.worstPpm == s.worstPpm && before.marginMhz >= s.marginMhz));
            }
        }
    }
}

TEST(DividerPlan, TheNearestComeWithTheirErrorAndTheEdgesHoldToTheLastDigit) {
    // 156.25 is the nearest to 156.3 at 125 MHz: 319.898 ppm below it.
    const DividerPlan near = PlanDividers(T("125", "156.3"));
    ASSERT_FALSE(near.settings.empty());
    EXPECT_NEAR(near.settings.front().outP0, 156.25, 1e-9);
    EXPECT_NEAR(near.settings.front().errorP0, -319.8976, 1e-3);
    // At 25 MHz the VCO reaches 2000 MHz at most: nothing can lock, nothing is listed.
    const DividerPlan none = PlanDividers(T("25", "156.25"));
    EXPECT_EQ(none.lockable, 0u);
    EXPECT_TRUE(none.settings.empty());
    // With any VCO, 160 MHz is the nearest (N=32, P0=5), and no code holds its VCO.
    const DividerPlan any = PlanDividers(T("25", "156.25", nullptr, 0, true));
    ASSERT_FALSE(any.settings.empty());
    EXPECT_NEAR(any.settings.front().outP0, 160.0, 1e-9);
    EXPECT_TRUE(any.settings.front().inductors.empty());
    EXPECT_NEAR(any.settings.front().marginMhz, -700.0, 1e-9);

    // VCO 2510 MHz exactly (125.5 x 2 x 10) is inside inductor 0's 2.30~2.51 GHz, with no
    // margin; 2510.002 is not, and the same setting goes to codes 1, 3 and 7.
    const DividerPlan edge = PlanDividers(T("125.5", "156.875"));
    ASSERT_TRUE(edge.met);
    const std::vector<unsigned>& at = edge.settings.front().inductors;
    EXPECT_NE(std::find(at.begin(), at.end(), 0u), at.end());
    const DividerPlan past = PlanDividers(T("125.5001", "156.875125"));
    ASSERT_TRUE(past.met);
    EXPECT_EQ(std::set<unsigned>(past.settings.front().inductors.begin(),
                                 past.settings.front().inductors.end()),
              (std::set<unsigned>{1, 3, 7}));
    // The widest margin first: 2500 MHz is 80 inside inductor 1's 2.37~2.58.
    const DividerPlan exact = PlanDividers(T("125", "156.25"));
    EXPECT_EQ(exact.settings.front().inductors.front(), 1u);
    EXPECT_NEAR(exact.settings.front().marginMhz, 80.0, 1e-9);
}

// The bound and the decimals as typed, unchanged by the ranges (settings at 125 MHz lock).
TEST(DividerPlan, BoundsHoldToTheLastDigit) {
    // 125 MHz into 124.99875 MHz (N=10, P0=10: 125) is 10.0001 ppm off.
    EXPECT_FALSE(PlanDividers(T("125", "124.99875", nullptr, 10)).met);
    const DividerPlan near = PlanDividers(T("125", "124.99875", nullptr, 11));
    ASSERT_TRUE(near.met);
    EXPECT_NEAR(near.settings.front().errorP0, 10.0001, 1e-4);
    // Exactly on the bound is inside it: 125.00125 is 10 ppm above 125.
    EXPECT_TRUE(PlanDividers(T("125.00125", "125", nullptr, 10)).met);
}

// The widest decimals (16 digits, 9 after the point) and the largest bounds, where the exact
// products need more than 64 bits and two inputs a double cannot tell apart must stay apart.
// Any VCO, so that every setting of the tables counts: 27 give N = M x P, 341 give N <= M x P.
TEST(DividerPlan, TheWidestDecimalsAndBoundsStayExact) {
    struct Case {
        const char* what;
        DividerTargets targets;
        bool met;
        std::size_t settings; // within the bound, or the nearest
    };
    const Case cases[] = {
        {"an output equal to the input, to the last digit",
         T("9999999.999999999", "9999999.999999999", nullptr, 0, true), true, 27},
        {"one digit in the ninth place below it is not exact",
         T("9999999.999999999", "9999999.999999998", nullptr, 0, true), false, kNearest},
        {"and is within 1 ppm", T("9999999.999999999", "9999999.999999998", nullptr, 1, true), true,
         27},
        // 9999999.999996705 = 4295 x 2328.288707799: N = M x P is 4294000000 ppm above.
        {"exactly on a bound of 4294000000 ppm",
         T("9999999.999996705", "2328.288707799", nullptr, 4'294'000'000u, true), true, 341},
        {"one ppm less leaves out N = M x P",
         T("9999999.999996705", "2328.288707799", nullptr, 4'293'999'999u, true), true, 341 - 27},
        {"the largest bound holds every setting of the tiniest input",
         T("0.000000001", "9999999.999999999", nullptr, 4'294'967'295u, true), true, 440},
        {"each is 1000000 - N / (M x P) x 10^-10 ppm off",
         T("0.000000001", "9999999.999999999", nullptr, 999'999, true), false, kNearest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DividerPlan plan = PlanDividers(c.targets);
        EXPECT_EQ(plan.met, c.met);
        ASSERT_EQ(plan.settings.size(), c.settings);
    }

    // The error shown comes from the exact difference: 10^-9 in 9999999.999999998.
    const DividerPlan near =
        PlanDividers(T("9999999.999999999", "9999999.999999998", nullptr, 0, true));
    ASSERT_FALSE(near.settings.empty());
    EXPECT_DOUBLE_EQ(near.settings.front().errorP0, 1e-10 / 0.9999999999999998);
    const DividerPlan exact =
        PlanDividers(T("9999999.999999999", "9999999.999999999", nullptr, 0, true));
    ASSERT_FALSE(exact.settings.empty());
    EXPECT_EQ(exact.settings.front().errorP0, 0.0);
    // 4295 - 1 times the target, in ppm: 4294000000, as the bound.
    const DividerPlan bound =
        PlanDividers(T("9999999.999996705", "2328.288707799", nullptr, 4'294'000'000u, true));
    EXPECT_DOUBLE_EQ(bound.settings.back().errorP0, 4'294'000'000.0);
}

class ApplyPlanTest : public OpsTest {};

TEST_F(ApplyPlanTest, KeepsAnInductorThatHoldsTheVcoAndOtherwiseWritesTheWidestMargin) {
    const DividerTargets t = T("125", "156.25");
    const DividerPlan plan = PlanDividers(t);
    ASSERT_TRUE(plan.met);
    const DividerSetting& best = plan.settings.front();
    struct Case {
        std::uint8_t r0;
        std::optional<unsigned> written;
    } cases[] = {
        {0x00, std::nullopt}, // inductor 0 holds 2500 MHz (2.30~2.51)
        {0x05, 1u},           // inductor 5 (2.55~2.76) does not: inductor 1, 80 MHz inside
        {0x02, 1u},           // a reserved code holds nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.r0));
        board().setRegisters({c.r0, 0x00, 0x00, 0x00, 0x10, 0xff, 0xf0, 0x80});
        const DividerApplied applied = ApplyDividerSetting(best, t);
        ASSERT_EQ(applied.result.outcome, ApplyOutcome::Applied);
        EXPECT_EQ(applied.inductorBefore, c.r0 & 7u);
        EXPECT_EQ(applied.inductorWritten, c.written);
        const auto r = board().registers();
        EXPECT_EQ(r[0] & 7, static_cast<int>(c.written.value_or(c.r0 & 7u)));
        EXPECT_EQ(r[7] & 0x3f, 0x05);        // M=1, N=10
        EXPECT_EQ(r[4] & 0x3f, 0x20 | 0x04); // P0=8, enabled, not bypassed
    }
}

TEST_F(ApplyPlanTest, ASettingNoRangeHoldsLeavesTheInductor) {
    const DividerTargets t = T("25", "100", nullptr, 0, true);
    const DividerPlan plan = PlanDividers(t);
    ASSERT_TRUE(plan.met);
    board().setRegisters({0x03, 0x00, 0x00, 0x00, 0x00, 0xff, 0xf0, 0x80});
    const DividerApplied applied = ApplyDividerSetting(plan.settings.front(), t);
    ASSERT_EQ(applied.result.outcome, ApplyOutcome::Applied);
    EXPECT_FALSE(applied.inductorWritten);
    EXPECT_EQ(board().registers()[0] & 7, 3);
}

// A plan for P1 alone writes P1's fields and leaves P0's as the chip had them.
TEST_F(ApplyPlanTest, APlanForP1AloneLeavesP0) {
    const DividerTargets t = T("125", nullptr, "156.25");
    const DividerPlan plan = PlanDividers(t);
    ASSERT_TRUE(plan.met);
    board().setRegisters({0x00, 0x00, 0x10, 0x00, 0x13, 0xff, 0xf0, 0x80});
    const DividerApplied applied = ApplyDividerSetting(plan.settings.front(), t);
    ASSERT_EQ(applied.result.outcome, ApplyOutcome::Applied);
    const auto r = board().registers();
    EXPECT_EQ(r[2] & 0x3f, 0x20 | static_cast<int>(plan.settings.front().codeP1));
    EXPECT_EQ(r[4], 0x13) << "P0 untouched";
}

} // namespace
