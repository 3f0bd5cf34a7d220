// SPDX-License-Identifier: MIT
// Attacks on the simulated board seen from the library: whatever hostile clients hold on the
// board's socket, the program's own connection is made and served.
#include "tests/boardsim/raw_client.h"
#include "tests/support/sim/sim_board.h"

#include <pyxalink/pyxalink.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using boardsim_test::frame;
using boardsim_test::RawClient;

TEST(BoardAttacks, StalledAndSilentClientsCannotKeepTheLibraryOut) {
    testsupport::SimBoard sim;
    std::vector<std::unique_ptr<RawClient>> attackers;
    const auto f = frame(0x97, 0x55, 1, 1);
    for (int i = 0; i < 300; ++i) {
        attackers.push_back(std::make_unique<RawClient>(sim.socketPath()));
        attackers.push_back(std::make_unique<RawClient>(sim.socketPath()));
        ASSERT_TRUE(attackers.back()->send({f.begin(), f.begin() + 3}));
    }
    // The board has taken every connection made so far once it answers one made after them: an
    // open finds a backlog it left full skipped, by design, however quick the open is.
    RawClient last(sim.socketPath());
    ASSERT_TRUE(last.send(frame(0x96, 0, 0, 1)));
    ASSERT_EQ(last.receive(2).size(), 2u);
    last.close();
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    unsigned char value = 0;
    EXPECT_EQ(Pyxa_ReadPort(0, &value), 0) << "the open succeeded but the board is not served";
    EXPECT_EQ(value, 0x60);

    // More come while the program is in use: its connection, answered and not stalled, stays.
    for (int i = 0; i < 300; ++i) {
        attackers.push_back(std::make_unique<RawClient>(sim.socketPath()));
    }
    EXPECT_EQ(Pyxa_ReadPort(0, &value), 0);
    EXPECT_EQ(sim.board().port(1), 0x00) << "a half frame was carried out";
    Pyxa_CloseUsbDevice();
}
