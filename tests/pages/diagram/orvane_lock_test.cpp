// SPDX-License-Identifier: MIT
// The PLL lock lamp against a board with an input clock: dark once a divider dialog puts the VCO
// out of the inductor's range, lit again one tick after the board has locked; likewise for the
// input clock pulled and a lock loss. The board's own clock decides when the lock time is over.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "ops/divider_plan.h"
#include "resources/dialogs_ids.h"
#include "resources/orvane_ids.h"
#include "tests/pages/diagram/diagram_fixture.h"
#include "tests/support/ui/ui.h"

namespace diagramtest {
namespace {

using namespace std::chrono_literals;
constexpr std::int64_t kFin = 125'000'000;

class LockLampTest : public DiagramTest {
protected:
    void StartClockedBoard() {
        boardsim::BoardOptions options;
        options.inputHz = kFin;
        options.lockTime = 10ms;
        // Read by the server's thread while it answers, moved by the test between ticks.
        options.clock = [now = m_now] {
            return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now->load()));
        };
        StartBoard(options);
        Settle();
    }
    void Advance(std::chrono::nanoseconds d) { *m_now += d.count(); }
    void Settle() { Advance(1s); }

    // The divider dialog of `button` with the list entry at `position` chosen.
    void Choose(int button, int position) {
        bool ran = false;
        seams.OnNextModal([&](CWnd& window) {
            ran = true;
            uitest::PickEntry(window, IDC_DIVIDER_LIST, position);
            uitest::Click(window, IDOK);
        });
        uitest::Click(page, button);
        ASSERT_TRUE(ran) << "button " << button << " opened no dialog";
    }

    bool LampAfterTick() {
        page.Tick();
        return Led(IDC_PLL_LOCK_LED).IsOn();
    }

    std::shared_ptr<std::atomic<std::int64_t>> m_now =
        std::make_shared<std::atomic<std::int64_t>>(0);
};

TEST_F(LockLampTest, DividerDialogsPutTheVcoOutOfRangeAndBackIntoIt) {
    StartClockedBoard();
    InSheet([&] {
        uitest::TypeText(page, IDC_FREQ_IN, "125");
        ASSERT_TRUE(LampAfterTick()) << "the power-up defaults lock at 125 MHz";
        EXPECT_EQ(Text(IDC_FREQ_OUT_P0), "312.500");
        EXPECT_EQ(board().outputs()[0].mhz, 312.5);

        Choose(IDC_DIVIDER_N, 3); // "8" (the list has no 3): VCO 2 GHz, below inductor 0
        EXPECT_FALSE(LampAfterTick());
        Settle();
        EXPECT_FALSE(LampAfterTick()) << "out of range stays unlocked";
        EXPECT_FALSE(board().outputs()[0].mhz.has_value());

        Choose(IDC_DIVIDER_N, 6); // "20": VCO 5 GHz
        Settle();
        EXPECT_FALSE(LampAfterTick());
        Choose(IDC_DIVIDER_M, 1); // M = 2: VCO 2.5 GHz again
        EXPECT_FALSE(LampAfterTick()) << "still inside the lock time";
        Advance(10ms);
        EXPECT_TRUE(LampAfterTick());
        // The page's arithmetic and the board's output agree once it is locked.
        EXPECT_EQ(Text(IDC_FREQ_OUT_P0), "312.500");
        EXPECT_EQ(board().outputs()[0].mhz, 312.5);
    });
}

// What `clockbench-cli plan --fin 125 --p0 156.25 --apply` runs, with the page on the board.
TEST_F(LockLampTest, PlanApplyLightsItAgain) {
    StartClockedBoard();
    InSheet([&] {
        Choose(IDC_DIVIDER_N, 3);
        Settle();
        ASSERT_FALSE(LampAfterTick());
        DividerTargets targets;
        targets.fin = *ParseDecimalMhz("125");
        targets.p0 = *ParseDecimalMhz("156.25");
        const DividerPlan plan = PlanDividers(targets);
        ASSERT_TRUE(plan.met);
        ASSERT_EQ(ApplyDividerSetting(plan.settings.front(), targets).result.outcome,
                  ApplyOutcome::Applied);
        Advance(10ms);
        EXPECT_TRUE(LampAfterTick());
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(board().outputs()[i].mhz, plan.settings.front().outP0) << "Y" << i;
        }
    });
}

TEST_F(LockLampTest, FollowsTheInputClockAndALossOfLockWithinOneTick) {
    StartClockedBoard();
    InSheet([&] {
        ASSERT_TRUE(LampAfterTick());
        board().setInputClock(0);
        EXPECT_FALSE(LampAfterTick());
        board().setInputClock(kFin);
        EXPECT_FALSE(LampAfterTick());
        Advance(10ms);
        EXPECT_TRUE(LampAfterTick());

        board().setLockLoss(true);
        EXPECT_FALSE(LampAfterTick());
        Settle();
        EXPECT_FALSE(LampAfterTick());
        board().setLockLoss(false);
        Advance(10ms);
        EXPECT_TRUE(LampAfterTick());
    });
}

} // namespace
} // namespace diagramtest
