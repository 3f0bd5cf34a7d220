// SPDX-License-Identifier: MIT
// Connection lifecycle: the closed state, open and close, what survives a reopen, a board that
// goes away.
#include "boardsim/board.h"
#include "tests/bridge/bridge_test_support.h"
#include "tests/support/sim/sim_board.h"

#include <pyxalink/pyxalink.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Every export, given buffers it could write into, with its result on a closed connection.
struct ClosedCall {
    const char* name;
    std::function<int(unsigned char* bytes, unsigned short* words)> call;
    int result;
};

const ClosedCall kClosedCalls[] = {
    {"ReadI2C", [](unsigned char* b, unsigned short*) { return Pyxa_ReadI2C(0x80, 8, b); }, 1},
    {"WriteI2C", [](unsigned char* b, unsigned short*) { return Pyxa_WriteI2C(0x80, 8, b); }, 1},
    {"ReadI2CWord", [](unsigned char*, unsigned short* w) { return Pyxa_ReadI2CWord(0x80, 4, w); },
     1},
    {"WriteI2CWord",
     [](unsigned char*, unsigned short* w) { return Pyxa_WriteI2CWord(0x80, 4, w); }, 1},
    // The word prefix goes out even for no words, and fails like any other request.
    {"ReadI2CWordOfNothing",
     [](unsigned char*, unsigned short* w) { return Pyxa_ReadI2CWord(0x80, 0, w); }, 1},
    {"WriteI2CWordOfNothing",
     [](unsigned char*, unsigned short* w) { return Pyxa_WriteI2CWord(0x80, 0, w); }, 1},
    {"ReadI2COfNothing", [](unsigned char* b, unsigned short*) { return Pyxa_ReadI2C(0x80, 0, b); },
     0},
    {"WriteI2COfNothing",
     [](unsigned char* b, unsigned short*) { return Pyxa_WriteI2C(0x80, -1, b); }, 0},
    {"ReadPort", [](unsigned char* b, unsigned short*) { return Pyxa_ReadPort(3, b); }, 1},
    {"WritePort", [](unsigned char*, unsigned short*) { return Pyxa_WritePort(0, 0x40); }, 1},
    {"SetI2CHWAddress", [](unsigned char*, unsigned short*) { return Pyxa_SetI2CHWAddress(); }, 1},
    {"SetI2CDeviceAddress",
     [](unsigned char*, unsigned short*) { return Pyxa_SetI2CDeviceAddress(0xD0, 0x02); }, 0},
};

void PrintTo(const ClosedCall& c, std::ostream* os) {
    *os << c.name;
}

class ClosedConnection : public testing::TestWithParam<ClosedCall> {};

// Open and closed again, with a board present that would answer: nothing reaches it.
TEST_P(ClosedConnection, FailsWithoutSendingOrTouchingBuffers) {
    testsupport::SimBoard sim;
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    ASSERT_EQ(Pyxa_CloseUsbDevice(), 0);

    unsigned char bytes[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    unsigned short words[4] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
    EXPECT_EQ(GetParam().call(bytes, words), GetParam().result);
    for (unsigned char b : bytes)
        EXPECT_EQ(b, 0xEE);
    for (unsigned short w : words)
        EXPECT_EQ(w, 0xEEEE);
    EXPECT_TRUE(sim.board().log().empty());
}

INSTANTIATE_TEST_SUITE_P(Exports, ClosedConnection, testing::ValuesIn(kClosedCalls),
                         [](const auto& info) { return std::string(info.param.name); });

// A fresh process starts closed with mode 0x03. Run in a child started anew, so that what
// earlier tests in this process did cannot hide the start state.
TEST(ConnectionStart, FreshProcessIsClosedWithModeThree) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int failed = 0;
            {
                testsupport::SimBoard sim;
                unsigned char value = 0x5A;
                if (Pyxa_ReadPort(0, &value) != 1 || value != 0x5A)
                    failed |= 1;
                if (Pyxa_CloseUsbDevice() != 1)
                    failed |= 2;
                if (Pyxa_OpenUsbDevice() != 0)
                    failed |= 4;
                unsigned char byte;
                Pyxa_ReadI2C(0x0010, 1, &byte);
                auto log = sim.board().log();
                if (log.size() != 1 || log[0].request.value != 0xA003)
                    failed |= 8;
                Pyxa_CloseUsbDevice();
            }
            std::fflush(stdout);
            std::_Exit(failed);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Connection, CloseTwiceReturnsOneTheSecondTime) {
    testsupport::SimBoard sim;
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    EXPECT_EQ(Pyxa_CloseUsbDevice(), 0);
    EXPECT_EQ(Pyxa_CloseUsbDevice(), 1);
}

TEST(Connection, OpenSetsEepromAddressAndKeepsMode) {
    testsupport::SimBoard sim;
    Pyxa_SetI2CDeviceAddress(0xD2, 0x83);
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    unsigned char byte;
    EXPECT_EQ(Pyxa_ReadI2C(0x0000, 1, &byte), 0);
    ASSERT_EQ(sim.board().log().size(), 1u);
    EXPECT_EQ(sim.board().log()[0].request.value, 0xA083);
    Pyxa_CloseUsbDevice();
}

TEST(Connection, ModeSurvivesCloseAndReopenButAddressIsReset) {
    testsupport::SimBoard sim;
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    Pyxa_SetI2CDeviceAddress(0xD1, 0x82);
    ASSERT_EQ(Pyxa_CloseUsbDevice(), 0);
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    unsigned short word;
    Pyxa_ReadI2CWord(0x80, 1, &word);
    ASSERT_FALSE(sim.board().log().empty());
    EXPECT_EQ(sim.board().log()[0].request.value, 0xA082);
    Pyxa_CloseUsbDevice();
}

TEST(Connection, OpenWithoutAnyBoardFailsAndLeavesItClosed) {
    bridgetest::TempDir empty;
    bridgetest::ScopedEnv dir("PYXALINK_DEVICE_DIR", empty.path());
    EXPECT_EQ(Pyxa_OpenUsbDevice(), 1);
    EXPECT_EQ(Pyxa_CloseUsbDevice(), 1);
}

// Opening again without a close must not leave the earlier connection open behind it.
TEST(Connection, ReopenWhileOpenDoesNotLeakTheEarlierConnection) {
    testsupport::SimBoard sim;
    // Fewer opens than the board's backlog (16): an open is quick enough that a busy machine may
    // not run the board's thread between two of them, and a full backlog is skipped by design.
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    EXPECT_EQ(bridgetest::connectionsTo(sim.socketPath()), 1);
    unsigned char value;
    EXPECT_EQ(Pyxa_ReadPort(0, &value), 0);
    EXPECT_EQ(Pyxa_CloseUsbDevice(), 0);
    EXPECT_EQ(bridgetest::connectionsTo(sim.socketPath()), 0);
}

TEST(Connection, FailedReopenLeavesTheConnectionClosed) {
    testsupport::SimBoard sim;
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    sim.board().unplug();
    EXPECT_EQ(Pyxa_OpenUsbDevice(), 1);
    EXPECT_EQ(Pyxa_CloseUsbDevice(), 1);
}

TEST(Connection, BoardUnpluggedBetweenTransfersFailsThemUntilReopened) {
    testsupport::SimBoard sim;
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    Pyxa_SetI2CDeviceAddress(0xD0, 0x02);
    unsigned char buf[8];
    ASSERT_EQ(Pyxa_ReadI2C(0x80, 8, buf), 0);

    sim.board().unplug();
    std::fill(std::begin(buf), std::end(buf), 0xEE);
    EXPECT_EQ(Pyxa_ReadI2C(0x80, 8, buf), 1);
    EXPECT_EQ(buf[0], 0xEE);
    unsigned char port = 0x77;
    EXPECT_EQ(Pyxa_ReadPort(0, &port), 1);
    EXPECT_EQ(port, 0x77);
    EXPECT_EQ(Pyxa_CloseUsbDevice(), 0); // the handle itself was still open
    EXPECT_EQ(Pyxa_OpenUsbDevice(), 1);

    sim.board().plug();
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    Pyxa_SetI2CDeviceAddress(0xD0, 0x02);
    EXPECT_EQ(Pyxa_ReadI2C(0x80, 8, buf), 0);
    EXPECT_EQ(buf[7], sim.board().registers()[7]);
    Pyxa_CloseUsbDevice();
}

} // namespace

namespace {

// The path of the open device, for a script's log and a saved register set's origin.
TEST(Connection, TellsWhichDeviceIsOpen) {
    char path[512] = "untouched";
    EXPECT_EQ(Pyxa_GetDevicePath(path, sizeof path), 1);
    EXPECT_EQ(Pyxa_GetLastError(), ENOTCONN);
    EXPECT_STREQ(path, "");

    testsupport::SimBoard sim;
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    ASSERT_EQ(Pyxa_GetDevicePath(path, sizeof path), 0);
    EXPECT_EQ(std::string(path), sim.socketPath());
    char small[4] = "abc";
    EXPECT_EQ(Pyxa_GetDevicePath(small, sizeof small), 1);
    EXPECT_EQ(Pyxa_GetLastError(), ERANGE);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(Pyxa_GetDevicePath(nullptr, 0), 1);
    EXPECT_TRUE(sim.board().log().empty()) << "asking sends nothing";

    Pyxa_CloseUsbDevice();
    EXPECT_EQ(Pyxa_GetDevicePath(path, sizeof path), 1);
}

} // namespace
