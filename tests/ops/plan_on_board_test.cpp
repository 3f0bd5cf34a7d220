// SPDX-License-Identifier: MIT
// The planner and the block-diagram page's arithmetic against the simulated board's PLL: every
// divider setting and inductor the planner says can lock does lock on the board, no other one
// does, the page warns exactly where the board cannot lock, and the page's output texts are what
// the board's outputs carry.
#include "boardsim/board.h"
#include "model/number_text.h"
#include "model/register_image.h"
#include "ops/diagram_texts.h"
#include "ops/divider_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;

// Fin as the planner and the page read it (a decimal text) and as the board takes it (Hz).
struct Input {
    const char* text;
    std::int64_t hz;
};

TEST(PlanOnBoard, LockAndOutputsAgreeWithThePlannerAndThePage) {
    const Input inputs[] = {{"25", 25'000'000},   {"100", 100'000'000},   {"115", 115'000'000},
                            {"125", 125'000'000}, {"125.5", 125'500'000}, {"130", 130'000'000},
                            {"138", 138'000'000}, {"62.75", 62'750'000}};
    int locked = 0;
    for (int revision : {0, 1}) {
        for (const Input& in : inputs) {
            auto now = std::make_shared<std::chrono::steady_clock::time_point>();
            boardsim::BoardOptions o;
            o.revision = revision;
            o.inputHz = in.hz;
            o.clock = [now] { return *now; };
            boardsim::Board board(o);

            const DecimalMhz fin = *ParseDecimalMhz(in.text);
            for (unsigned cm = 0; cm < std::size(g_dividerMTable); ++cm) {
                for (unsigned cn = 0; cn < std::size(g_dividerNTable); ++cn) {
                    const int m = g_dividerMTable[cm];
                    const int n = g_dividerNTable[cn];
                    // What the planner ranks by: the codes whose range holds this VCO.
                    DividerTargets t;
                    t.fin = fin;
                    t.p0 = *ParseDecimalMhz(FormatCFixed(fin.value() * n / (4.0 * m), 9));
                    t.anyVco = true;
                    t.revisionOne = revision == 1;
                    const DividerPlan plan = PlanDividers(t);
                    const auto offered = std::find_if(
                        plan.settings.begin(), plan.settings.end(), [&](const DividerSetting& s) {
                            return s.codeM == cm && s.codeN == cn && s.codeP0 == 2;
                        });
                    ASSERT_NE(offered, plan.settings.end()) << "M " << m << " N " << n;
                    for (unsigned inductor = 0; inductor < 8; ++inductor) {
                        SCOPED_TRACE("revision " + std::to_string(revision) + ", Fin " + in.text +
                                     ", M " + std::to_string(m) + ", N " + std::to_string(n) +
                                     ", inductor " + std::to_string(inductor));
                        std::array<std::uint8_t, 8> r{0x00, 0x00, 0x22, 0x00,
                                                      0x22, 0xFF, 0xF0, 0x80};
                        Encode(fields::Inductor, inductor, r.data());
                        Encode(fields::DividerM, cm, r.data());
                        Encode(fields::DividerN, cn, r.data());
                        board.setRegisters(r);
                        *now += 1s;

                        const bool promised =
                            std::find(offered->inductors.begin(), offered->inductors.end(),
                                      inductor) != offered->inductors.end();
                        EXPECT_EQ(board.pllLocked(), promised);

                        // The page reads the chip's registers, revision bits included.
                        const std::array<std::uint8_t, 8> chip = board.registers();
                        const DiagramTexts page = ComputeDiagramTexts(chip.data(), in.text);
                        if (InductorVcoRange(inductor, revision == 1)) {
                            EXPECT_EQ(page.vcoWarning.empty(), board.pllLocked())
                                << page.vcoWarning;
                        }
                        const boardsim::OutputClocks out = board.outputs();
                        EXPECT_EQ(out[0].mhz.has_value(), board.pllLocked());
                        if (out[0].mhz) {
                            EXPECT_EQ(FormatCFixed3(*out[0].mhz), page.outP0);
                            EXPECT_EQ(FormatCFixed3(*out[5].mhz), page.outP1);
                        }
                        EXPECT_EQ(FormatCFixed3(out[10].mhz.value_or(-1)), page.out10);
                        locked += board.pllLocked();
                    }
                }
            }
        }
    }
    EXPECT_GT(locked, 100) << "the inputs reach the ranges often enough to mean something";
}

} // namespace
