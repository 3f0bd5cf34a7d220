// SPDX-License-Identifier: MIT
// Connecting, the refresh tick's outcomes and the reconnect, as values a front end acts on.
#include "ops/board_link.h"
#include "ops/board_power.h"
#include "tests/ops/ops_fixture.h"

#include <gtest/gtest.h>

namespace {

using opstest::kChip;
using opstest::OpsTest;

// Closes the bridge; true when one was open (Pyxa_CloseUsbDevice answers 1 when none is).
bool ClosedAnOpenBridge() {
    // The check has a side effect: after it no bridge is open, so a test that goes on must connect
    // again.
    const bool open = Pyxa_CloseUsbDevice() == 0;
    return open;
}

TEST(ConnectBoard, AddressesTheChipTheStrapsSelect) {
    for (std::uint8_t straps = 0; straps < 4; ++straps) {
        SCOPED_TRACE(int(straps));
        boardsim::BoardOptions options;
        options.addressStraps = straps;
        // Each strap setting gets its own board, which ends with the loop pass; the library is
        // therefore closed at the bottom of the loop and not later.
        testsupport::SimBoard sim(options);
        // Both globals start at values other than those expected below, so a connect that forgot
        // to set them would fail.
        g_fastClock = 0;
        g_busMode = 0;
        ASSERT_EQ(ConnectBoard(), ConnectResult::Addressed);
        // The straps supply the two lowest address bits: setting 2 gives 0xD2.
        EXPECT_EQ(g_chipAddress, 0xD0u | straps);
        EXPECT_EQ(g_fastClock, 1);
        EXPECT_EQ(g_busMode, kModeChipFast);
        // The library talks to the chip: a register read answers.
        unsigned char r7 = 0;
        EXPECT_EQ(Pyxa_ReadI2C(0x87, 1, &r7), 0);
        EXPECT_EQ(r7, sim.board().registers()[7]);
        Pyxa_CloseUsbDevice();
    }
}

TEST(ConnectBoard, WithoutABoardOrItsPinsNothingStaysOpen) {
    testsupport::SimBoard sim(opstest::Strapped());
    // Marker values: neither failed connect may touch the address or the mode, and both are
    // checked after the second failure.
    g_chipAddress = 0x12;
    g_busMode = 0x34;

    sim.board().unplug();
    EXPECT_EQ(ConnectBoard(), ConnectResult::NoBridge);
    EXPECT_FALSE(ClosedAnOpenBridge());

    sim.board().plug();
    sim.board().failRequest(1); // the port-3 read
    EXPECT_EQ(ConnectBoard(), ConnectResult::NoAddressPins);
    // This time the bridge was there and only the pin read failed, so the connect has to close
    // what it opened.
    EXPECT_FALSE(ClosedAnOpenBridge());
    EXPECT_EQ(g_chipAddress, 0x12u);
    EXPECT_EQ(g_busMode, 0x34);
}

TEST_F(OpsTest, TickOnAWorkingBoardReadsImageAndStatus) {
    int lost = 0;
    // recordWait notes the milliseconds instead of sleeping, so the empty list at the end shows
    // that no power-up was run.
    const TickResult tick = PollBoard(recordWait, [&] { ++lost; });
    EXPECT_EQ(tick.outcome, TickOutcome::Refreshed);
    EXPECT_TRUE(tick.imageRead);
    EXPECT_FALSE(tick.reconnected);
    EXPECT_EQ(Image(), board().registers());
    EXPECT_TRUE(tick.port.powerOn());
    EXPECT_TRUE(tick.port.i2cSwitchClosed());
    EXPECT_TRUE(tick.port.vdd1Lit() && tick.port.vdd2Lit() && tick.port.avddLit());
    EXPECT_EQ(tick.port.pllLocked(), board().pllLocked());
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(waits.empty());
}

TEST_F(OpsTest, TickWithASilentChipOrNoBridgeSaysWhich) {
    int lost = 0;
    board().setChipNack(true);
    TickResult tick = PollBoard(recordWait, [&] { ++lost; });
    EXPECT_EQ(tick.outcome, TickOutcome::ChipSilent);
    EXPECT_FALSE(tick.imageRead);
    // With a silent chip the tick gives up before it has a port value, so the status must not
    // pretend to one.
    EXPECT_FALSE(tick.port.port0.has_value());
    EXPECT_EQ(lost, 1);
    // A silent chip does not cost the connection: the bridge is still open after the tick. This
    // check closes it, hence the new connect below.
    EXPECT_TRUE(ClosedAnOpenBridge());

    // Succeeds although the chip still does not answer, because the address comes from the pins
    // and not from the chip.
    ASSERT_EQ(ConnectBoard(), ConnectResult::Addressed);
    board().setChipNack(false);
    board().unplug();
    tick = PollBoard(recordWait, [&] { ++lost; });
    EXPECT_EQ(tick.outcome, TickOutcome::LinkLost);
    EXPECT_EQ(lost, 2);
    EXPECT_FALSE(ClosedAnOpenBridge());
    EXPECT_TRUE(waits.empty());
}

// The board comes back switched off on a connection the library still holds: the tick reopens,
// addresses from the pins, powers it up through the wait it was given and reads the chip.
TEST_F(OpsTest, TickReconnectsAndPowersUpABoardThatCameBack) {
    ASSERT_TRUE(SwitchPowerOff().ok());
    ASSERT_FALSE(board().powered());
    board().unplug();
    board().plug();
    // A wrong address on purpose: the straps select 0xD2, so only a fresh read of the pins can
    // bring it back.
    g_chipAddress = 0xD0;
    const TickResult tick = PollBoard(recordWait);
    EXPECT_EQ(tick.outcome, TickOutcome::Refreshed);
    EXPECT_TRUE(tick.reconnected);
    EXPECT_TRUE(tick.imageRead);
    // The same three waits as a direct PowerUpBoard call.
    EXPECT_EQ(waits, (std::vector<int>{125, 125, 125}));
    EXPECT_TRUE(board().powered());
    EXPECT_TRUE(board().i2cClosed());
    EXPECT_EQ(g_chipAddress, kChip);
    EXPECT_EQ(Image(), board().registers());
    EXPECT_TRUE(tick.port.powerOn());
}

TEST_F(OpsTest, BoardStatusReadsThePortEvenWhenTheChipIsOff) {
    ASSERT_TRUE(SwitchPowerOff().ok());
    BoardStatus status = ReadBoardStatus();
    EXPECT_FALSE(status.imageRead);
    // Port 0 is readable with the power off, so the checks that follow judge a real value and not
    // an absent one.
    ASSERT_TRUE(status.port.port0.has_value());
    EXPECT_FALSE(status.port.powerOn());
    EXPECT_FALSE(status.port.vdd1Lit() || status.port.vdd2Lit() || status.port.avddLit());
    EXPECT_FALSE(status.port.pllLocked());

    ASSERT_TRUE(PowerUpBoard(recordWait).ok());
    // Reads the chip into the shared register image before SetForcePllLock, which works from that
    // image.
    ASSERT_TRUE(ReadBoardStatus().imageRead);
    ASSERT_TRUE(SetForcePllLock(true));
    status = ReadBoardStatus();
    EXPECT_TRUE(status.imageRead);
    EXPECT_TRUE(status.port.powerOn());
    EXPECT_TRUE(status.port.vdd1Lit() && status.port.vdd2Lit() && status.port.avddLit());
    EXPECT_TRUE(status.port.pllLocked());
}

} // namespace
