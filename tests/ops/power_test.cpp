// SPDX-License-Identifier: MIT
// The switches and the power-up: what they leave on the board, and which step a failure names.
#include "ops/board_power.h"
#include "ops/diagram_texts.h"
#include "tests/ops/ops_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using opstest::OpsTest;

// The fixture connects to a board that is already on, so both switches are opened first and
// checked. The waits are recorded by recordWait, not slept, so the 375 ms in total cost the test
// nothing.
TEST_F(OpsTest, PowerUpFromOffClosesTheSwitchAfterItsWaits) {
    ASSERT_TRUE(SwitchI2cOff().ok());
    ASSERT_TRUE(SwitchPowerOff().ok());
    ASSERT_FALSE(board().powered());
    ASSERT_FALSE(board().i2cClosed());
    const StepResult result = PowerUpBoard(recordWait);
    EXPECT_TRUE(result.ok()) << result.failedStep;
    EXPECT_TRUE(board().powered());
    EXPECT_TRUE(board().i2cClosed());
    EXPECT_EQ(waits, (std::vector<int>{125, 125, 125}));
}

// Requests of the power-up: 1 read and 2 write for step 1, 3 read and 4 write for step 2, then
// the writes of steps 3, 4 and 5.
TEST_F(OpsTest, PowerUpNamesTheFirstFailingRequestAndStillWaits) {
    const std::string expected[] = {
        "port 0 read (step 1)",  "port 0 write (step 1)", "port 0 read (step 2)",
        "port 0 write (step 2)", "port 0 write (step 3)", "port 0 write (step 4)",
        "port 0 write (step 5)",
    };
    // k is the position of the one request that fails, counted from the start of the power-up: k =
    // 3 hits the read of step 2, which is expected[2]. Three waits even at k = 1 show that the
    // sequence runs on after a failure and keeps the first name.
    for (int k = 1; k <= 7; ++k) {
        SCOPED_TRACE(k);
        // recordWait only appends, so without this the second pass would count six waits.
        waits.clear();
        board().failRequest(k);
        EXPECT_EQ(PowerUpBoard(recordWait).failedStep, expected[k - 1]);
        EXPECT_EQ(waits.size(), 3u);
    }
    // The failure armed for k = 7 was used up by its own run, so this one succeeds.
    EXPECT_TRUE(PowerUpBoard(recordWait).ok());
}

TEST_F(OpsTest, SwitchesChangeTheBoardAndReportAnUnreadablePort) {
    ASSERT_TRUE(SwitchI2cOff().ok());
    EXPECT_FALSE(board().i2cClosed());
    ASSERT_TRUE(SwitchI2cOn().ok());
    EXPECT_TRUE(board().i2cClosed());
    ASSERT_TRUE(SwitchPowerOff().ok());
    EXPECT_FALSE(board().powered());

    // From here the log holds only the requests of the switch-off below, and its single entry is
    // the failed read.
    board().clearLog();
    board().failRequest(1);
    EXPECT_EQ(SwitchI2cOff().failedStep, "port 0 read (step 1)");
    EXPECT_TRUE(board().i2cClosed());
    EXPECT_EQ(board().log().size(), 1u) << "a port byte nobody read was written";
}

// Each part needs its own board options, which the fixture fixes, so this test connects and closes
// by itself.
TEST(SwitchPowerOn, TellsThePartFromTheImageItReads) {
    for (boardsim::Part part : {boardsim::Part::QLK4402, boardsim::Part::QLK2280}) {
        boardsim::BoardOptions options = opstest::Strapped();
        options.part = part;
        options.powered = false;
        testsupport::SimBoard sim(options);
        ASSERT_EQ(ConnectBoard(), ConnectResult::Addressed);
        const PowerOnResult result = SwitchPowerOn([](int) {});
        EXPECT_TRUE(result.steps.ok());
        EXPECT_TRUE(result.imageRead);
        EXPECT_EQ(result.chipPart, part == boardsim::Part::QLK4402 ? "QLK4402" : "QLK2280");
        Pyxa_CloseUsbDevice();
    }
}

// The switch steps go through port 0 and not the chip, so they succeed while the image read fails.
TEST_F(OpsTest, PowerOnWithASilentChipIdentifiesNothing) {
    board().setChipNack(true);
    const PowerOnResult result = SwitchPowerOn(recordWait);
    EXPECT_TRUE(result.steps.ok());
    EXPECT_FALSE(result.imageRead);
    EXPECT_TRUE(result.chipPart.empty());
}

TEST_F(OpsTest, ForcePllLockLocksThePllAndReportsAFailedWrite) {
    ASSERT_EQ(ReadRegisterImage(), 0);
    // With the enable field cleared in the image, the forced lock alone decides whether the PLL
    // locks.
    Encode(fields::PllEnable, 0);
    ASSERT_TRUE(SetForcePllLock(false));
    EXPECT_FALSE(board().pllLocked());
    ASSERT_TRUE(SetForcePllLock(true));
    EXPECT_TRUE(board().pllLocked());
    board().failRequest(4);
    EXPECT_FALSE(SetForcePllLock(false));
}

} // namespace
