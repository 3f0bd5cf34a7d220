// SPDX-License-Identifier: MIT
// A simulated board strapped away from 0xD0, so that an address made up instead of read from the
// pins shows, with the library connected through the operations layer as start-up connects it.
#pragma once

#include "model/bus_addressing.h"
#include "model/eeprom_window.h"
#include "model/register_image.h"
#include "ops/board_link.h"
#include "tests/support/sim/sim_board.h"

#include <pyxalink/pyxalink.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace opstest {

constexpr std::uint32_t kChip = 0xD2;

inline boardsim::BoardOptions Strapped() {
    boardsim::BoardOptions options;
    options.addressStraps = 2;
    return options;
}

class OpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ConnectBoard(), ConnectResult::Addressed);
        board().clearLog();
    }
    void TearDown() override { Pyxa_CloseUsbDevice(); }

    boardsim::Board& board() { return sim.board(); }

    std::array<std::uint8_t, 8> Image() const {
        std::array<std::uint8_t, 8> image{};
        std::copy(std::begin(RegisterImage), std::end(RegisterImage), image.begin());
        return image;
    }

    // The sequence left the library at the chip with the clock's mode, and no window open.
    void ExpectBackAtTheChip() {
        EXPECT_FALSE(EepromWindow::IsOpen());
        EXPECT_EQ(g_chipAddress, kChip);
        EXPECT_EQ(g_busMode, ChipModeFromClock(g_fastClock));
        EXPECT_EQ(board().mode(), g_busMode);
    }

    testsupport::SimBoard sim{Strapped()};
    std::vector<int> waits;
    WaitFn recordWait = [this](int ms) { waits.push_back(ms); };
};

} // namespace opstest
