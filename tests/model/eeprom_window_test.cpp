// SPDX-License-Identifier: MIT
#include "model/bus_addressing.h"
#include "model/eeprom_window.h"
#include "model/register_image.h"
#include "tests/support/sim/sim_board.h"
#include "tests/support/start_up.h"

#include "boardsim/board.h"

#include <pyxalink/pyxalink.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs the EEPROM windows against a simulated board and checks what they leave in the globals and
// in the board's request log. The fixture connects and empties the log, and a window test then
// opens its window in an inner scope so that the destructor has run before the final checks. The
// log is reduced to code, value and index, which lets a whole sequence be compared in order with
// one equality. The chip address, bus mode and clock choice are globals shared with the code under
// test, so they must be set before the window that depends on them opens.
struct Sent {
    int code;
    int value;
    int index;
    bool operator==(const Sent&) const = default;
};

std::vector<Sent> Requests(const boardsim::Board& board) {
    std::vector<Sent> out;
    for (const auto& e : board.log()) {
        out.push_back({e.request.code, e.request.value, e.request.index});
    }
    return out;
}

std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << std::hex << "{0x" << s.code << ", 0x" << s.value << ", 0x" << s.index << "}";
}

class EepromWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::ConnectAsStartUp());
        // Must follow the connect, so that requests logged while connecting do not shift the
        // sequences the tests compare.
        sim.board().clearLog();
    }
    void TearDown() override { Pyxa_CloseUsbDevice(); }

    testsupport::SimBoard sim;
};

TEST_F(EepromWindowTest, SwitchesToTheEepromAndBackWithTheClockMode) {
    // The fast clock closes with mode 0x82 and the slow one with 0x02, so both branches of the
    // closing mode are exercised.
    for (std::uint8_t fast : {1, 0}) {
        sim.board().clearLog();
        g_fastClock = fast;
        {
            EepromWindow window(0x83);
            EXPECT_TRUE(EepromWindow::IsOpen());
            EXPECT_EQ(g_chipAddress, 0xA0u);
            EXPECT_EQ(g_busMode, 0x83);
            window.Prime(0x80);
            const unsigned char byte = 0x5A;
            EXPECT_EQ(Pyxa_WriteI2C(0xA000, 1, &byte), 0);
        }
        EXPECT_FALSE(EepromWindow::IsOpen());
        EXPECT_EQ(g_chipAddress, 0xD0u);
        const int chipMode = fast ? 0x82 : 0x02;
        EXPECT_EQ(g_busMode, chipMode);
        // The value's high byte is the address and its low byte the mode or the data: priming
        // sends 0xA0 with 0x83, the write sends 0xA0 with 0x5A, and closing sends 0xD0 with the
        // chip mode. The closing index 0x80 applies when no other subaddress was set.
        const std::vector<Sent> expected = {
            {0x92, 0xA083, 0x0080}, {0x93, 0xA05A, 0xA000}, {0x92, 0xD000 | chipMode, 0x0080}};
        EXPECT_EQ(Requests(sim.board()), expected);
        EXPECT_EQ(sim.board().eeprom(0xA000, 1), std::vector<std::uint8_t>{0x5A});
    }
}

TEST_F(EepromWindowTest, ClosingReadAtTheGivenSubaddressAndOnlyOnce) {
    {
        EepromWindow window(0x03);
        window.SetClosingSubaddress(3);
        // The scope end runs the destructor on a window that is already closed; a second closing
        // read would add an entry to the log.
        window.Close();
        EXPECT_FALSE(EepromWindow::IsOpen());
    }
    const std::vector<Sent> expected = {{0x92, 0xD082, 0x0003}};
    EXPECT_EQ(Requests(sim.board()), expected);
}

TEST_F(EepromWindowTest, RestoresTheAddressEvenWhenEveryTransferFails) {
    Pyxa_CloseUsbDevice();
    // Differs from the 0xD0 seen after connecting, so a window that restored a constant instead of
    // the saved address would fail here.
    g_chipAddress = 0xD3;
    g_fastClock = 0;
    {
        EepromWindow window(0x83);
        window.Prime(0x80);
    }
    EXPECT_EQ(g_chipAddress, 0xD3u);
    EXPECT_EQ(g_busMode, 0x02);
    EXPECT_FALSE(EepromWindow::IsOpen());
}

TEST_F(EepromWindowTest, ReadFormLeavesTheGlobalsAlone) {
    unsigned char slot[8] = {};
    {
        EepromReadWindow window;
        EXPECT_TRUE(EepromWindow::IsOpen());
        EXPECT_EQ(g_chipAddress, 0xD0u);
        EXPECT_EQ(g_busMode, 0x82);
        // The globals still name the chip, yet the read goes out to 0xA0 with mode 0x83, one
        // request for each byte from 0xA100 to 0xA107.
        Pyxa_ReadI2C(0xA100, 8, slot);
    }
    EXPECT_FALSE(EepromWindow::IsOpen());
    std::vector<Sent> expected;
    for (int i = 0; i < 8; ++i) {
        expected.push_back({0x92, 0xA083, 0xA100 + i});
    }
    expected.push_back({0x92, 0xD082, 0x0080});
    EXPECT_EQ(Requests(sim.board()), expected);
}

TEST_F(EepromWindowTest, WholeImageTransfersAtTheRegisterBase) {
    std::fill(std::begin(RegisterImage), std::end(RegisterImage), 0);
    RegisterImage[7] = 0x85;
    RegisterImage[2] = 0x22;
    ASSERT_EQ(WriteRegisterImage(), 0);
    // Wiped between write and read, so the values checked below can only have come back from the
    // board.
    std::fill(std::begin(RegisterImage), std::end(RegisterImage), 0);
    ASSERT_EQ(ReadRegisterImage(), 0);
    EXPECT_EQ(RegisterImage[7], 0x85);
    EXPECT_EQ(RegisterImage[2], 0x22);
    const auto log = Requests(sim.board());
    // Fatal on a mismatch because the loop indexes up to log[15]: eight writes, then eight reads.
    ASSERT_EQ(log.size(), 16u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(log[i].code, 0x93);
        EXPECT_EQ(log[i].index, 0x80 + i);
        EXPECT_EQ(log[8 + i].code, 0x92);
        EXPECT_EQ(log[8 + i].index, 0x80 + i);
    }
}

} // namespace
