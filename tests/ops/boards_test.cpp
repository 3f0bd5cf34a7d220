// SPDX-License-Identifier: MIT
// Two boards at once through the operations layer, each its own state and connection beside the
// program's board, which nothing here touches.
#include "model/board_state.h"
#include "model/bus_addressing.h"
#include "model/eeprom_window.h"
#include "model/register_image.h"
#include "ops/board_link.h"
#include "ops/chip_transfers.h"
#include "ops/eeprom_ops.h"
#include "ops/register_ops.h"
#include "tests/support/sim/sim_board.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

boardsim::BoardOptions Straps(int straps) {
    boardsim::BoardOptions options;
    options.addressStraps = straps;
    return options;
}

struct OwnBoard : BoardState {
    OwnBoard() { ownConnection = true; }
    ~OwnBoard() { BoardClose(*this); }
};

TEST(Boards, EachOperationWorksOnItsOwnBoardAndState) {
    testsupport::SimBoard firstSim(Straps(1));
    testsupport::SimBoard secondSim(Straps(2));
    OwnBoard first, second;
    ASSERT_EQ(ConnectBoard(firstSim.socketPath(), first), ConnectResult::Addressed);
    ASSERT_EQ(ConnectBoard(secondSim.socketPath(), second), ConnectResult::Addressed);
    EXPECT_EQ(first.chipAddress, 0xD1u);
    EXPECT_EQ(second.chipAddress, 0xD2u);

    ASSERT_TRUE(ChooseBusClock(false, second));
    EXPECT_EQ(first.busMode, kModeChipFast);
    EXPECT_EQ(second.busMode, kModeChipSlow);

    // A field set on the first board: its chip and its image change, the second's do not.
    const auto secondChip = secondSim.board().registers();
    const FieldAssignment n{&fields::DividerN, 3};
    EXPECT_EQ(ApplyFieldAssignments(std::span(&n, 1), first).outcome, ApplyOutcome::Applied);
    EXPECT_EQ(Decode(fields::DividerN, first.registerImage), 3u);
    EXPECT_EQ(firstSim.board().registers()[7] & 0x0F, 3);
    EXPECT_EQ(secondSim.board().registers(), secondChip);
    EXPECT_EQ(ReadRegisterImage(second), 0);
    EXPECT_TRUE(std::equal(secondChip.begin(), secondChip.end(), second.registerImage));

    // An EEPROM read on the second board opens and closes its window only, back at its chip
    // with its own clock's mode.
    firstSim.board().clearLog();
    EXPECT_TRUE(ReadEeprom(0, 2, {}, second).complete);
    EXPECT_FALSE(EepromWindow::IsOpen(second));
    EXPECT_EQ(second.chipAddress, 0xD2u);
    EXPECT_EQ(secondSim.board().mode(), kModeChipSlow);
    EXPECT_TRUE(firstSim.board().log().empty());

    // The program's board was never part of it: its names hold what they held, closed.
    EXPECT_EQ(g_chipAddress, 0u);
    EXPECT_EQ(g_busMode, 0u);
    EXPECT_TRUE(std::all_of(std::begin(RegisterImage), std::end(RegisterImage),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(BoardDevicePath(ProgramBoard()), "");
}

} // namespace
