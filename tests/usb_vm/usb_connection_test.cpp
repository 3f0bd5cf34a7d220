// SPDX-License-Identifier: MIT
// Finding the bridge by its IDs, refused requests, the board leaving the bus and coming back,
// and what a real board can be asked without changing anything on it.
#include "tests/usb_vm/usb_fixture.h"

#include <pyxalink/pyxalink.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace usbvm {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

class Discovery : public UsbCase {};

TEST_F(Discovery, OpensTheBridgeByItsIds) {
    ASSERT_EQ(Pyxa_CloseUsbDevice(), 0);
    int result = -1;
    std::string trace = captureStdout([&] { result = Pyxa_OpenUsbDevice(); });
    EXPECT_EQ(result, 0);
    EXPECT_THAT(trace, StartsWith("Attempting to open usb:"));
    EXPECT_THAT(trace, HasSubstr("DeviceName = (usb:"));
}

TEST_F(Discovery, ReopenWhileOpenKeepsAWorkingConnection) {
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    unsigned char value = 0;
    EXPECT_EQ(Pyxa_ReadPort(3, &value), 0);
}

// The hand-over enumerates the bus on its own; the open bridge must not notice.
TEST_F(Discovery, InstallLeavesTheOpenBridgeWorking) {
    EXPECT_EQ(Pyxa_Install("/nonexistent"), 0);
    unsigned char value = 0;
    EXPECT_EQ(Pyxa_ReadPort(3, &value), 0);
}

// The kernel's claim of the interface makes the bridge one process's at a time.
TEST_F(Discovery, ClaimedBridgeIsRefusedToAnotherProcessBothWays) {
    {
        HoldInAnotherProcess refused; // this process has it open (the fixture's open)
        EXPECT_EQ(refused.opened, 1);
        EXPECT_EQ(refused.lastError, EBUSY);
    }
    ASSERT_EQ(Pyxa_CloseUsbDevice(), 0);
    HoldInAnotherProcess holder;
    ASSERT_EQ(holder.opened, 0);
    int result = -1;
    std::string trace = captureStdout([&] { result = Pyxa_OpenUsbDevice(); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Pyxa_GetLastError(), EBUSY);
    EXPECT_THAT(trace, HasSubstr(" is in use by another process\n"));
    EXPECT_EQ(holder.release(), 0);
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    unsigned char value = 0;
    EXPECT_EQ(Pyxa_ReadPort(3, &value), 0);
}

TEST(Exports, UnusedOnesAnswerAsDocumented) {
    EXPECT_EQ(fnPyxalink(), 42);
    EXPECT_EQ(nPyxalink, 0);
    CPyxalink a, b;
    EXPECT_EQ(&(b = a), &b);
}

class Lifecycle : public BoardCase {
protected:
    void unplug() {
        ASSERT_TRUE(board().run("unplug")) << board().lastError();
        ASSERT_TRUE(waitForBridge(false, kBusChangeTimeoutMs)) << "the device stayed on the bus";
    }
    void plug() {
        ASSERT_TRUE(board().run("plug")) << board().lastError();
        ASSERT_TRUE(waitForBridge(true, kBusChangeTimeoutMs)) << "the device did not come back";
    }
};

TEST_F(Lifecycle, OpenFailsWhileTheBridgeIsOffTheBus) {
    ASSERT_EQ(Pyxa_CloseUsbDevice(), 0);
    unplug();
    int result = -1;
    std::string trace = captureStdout([&] { result = Pyxa_OpenUsbDevice(); });
    EXPECT_EQ(result, 1);
    EXPECT_THAT(trace, StartsWith("Failed to open ("));
    EXPECT_NE(trace.back(), '\n');
    unsigned char value = 0x77;
    EXPECT_EQ(Pyxa_ReadPort(3, &value), 1);
    EXPECT_EQ(value, 0x77);
}

TEST_F(Lifecycle, ClosedConnectionSendsNothing) {
    ASSERT_EQ(Pyxa_CloseUsbDevice(), 0);
    unsigned char value = 0x77;
    EXPECT_EQ(Pyxa_ReadPort(3, &value), 1);
    EXPECT_EQ(value, 0x77);
    EXPECT_EQ(Pyxa_WriteI2CWord(0x80, 0, nullptr), 1);
    EXPECT_EQ(Pyxa_CloseUsbDevice(), 1);
    auto log = board().log();
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->empty());
}

// The board vanishes (the gadget leaves its controller) and returns: the stale connection fails
// every request, also after the board is back, until the caller closes and opens again.
TEST_F(Lifecycle, VanishedBoardFailsTransfersUntilCloseAndReopen) {
    ASSERT_TRUE(board().run("setregs 00 11 22 33 44 55 66 87"));
    Pyxa_SetI2CDeviceAddress(0xD2, 0x02);
    unsigned char before[8] = {};
    ASSERT_EQ(Pyxa_ReadI2C(0x80, 8, before), 0);

    unplug();
    unsigned char value = 0x77;
    EXPECT_EQ(Pyxa_ReadPort(3, &value), 1);
    EXPECT_EQ(value, 0x77);
    unsigned char buf[8] = {};
    EXPECT_EQ(Pyxa_ReadI2C(0x80, 8, buf), 1);

    plug();
    EXPECT_EQ(Pyxa_ReadPort(3, &value), 1) << "a handle to the departed device stays dead";
    EXPECT_EQ(Pyxa_CloseUsbDevice(), 0);
    int result = -1;
    std::string trace = captureStdout([&] { result = Pyxa_OpenUsbDevice(); });
    ASSERT_EQ(result, 0) << trace;
    EXPECT_THAT(trace, HasSubstr("DeviceName = (usb:"));

    Pyxa_SetI2CDeviceAddress(0xD2, 0x02);
    unsigned char after[8] = {};
    ASSERT_EQ(Pyxa_ReadI2C(0x80, 8, after), 0);
    EXPECT_EQ(std::vector<unsigned char>(after, after + 8),
              std::vector<unsigned char>(before, before + 8));
}

// A request the board refuses is stalled; the stall ends with that transfer, so the next call
// goes through on the same connection.
TEST_F(Lifecycle, StalledRequestFailsThatCallOnlyAndThePipeRecovers) {
    auto stalledBefore = board().stalled();
    ASSERT_TRUE(stalledBefore);
    ASSERT_TRUE(board().run("nack on"));
    Pyxa_SetI2CDeviceAddress(0xD2, 0x02);
    unsigned char buf[8];
    EXPECT_EQ(Pyxa_ReadI2C(0x80, 8, buf), 1);
    EXPECT_EQ(board().stalled(), *stalledBefore + 1);

    ASSERT_TRUE(board().run("nack off"));
    EXPECT_EQ(Pyxa_ReadI2C(0x80, 8, buf), 0);
    auto log = board().log();
    ASSERT_TRUE(log);
    ASSERT_EQ(log->size(), 9u);
    EXPECT_NE(log->front().status, 0);
    EXPECT_EQ(log->back().status, 0);
}

// Safe on a real board: reads, and writes of what was just read.
class RealBoard : public UsbCase {};

TEST_F(RealBoard, EveryPortReads) {
    for (int port = 0; port < 4; ++port) {
        unsigned char value = 0;
        ASSERT_EQ(Pyxa_ReadPort(port, &value), 0) << "port " << port;
        if (GadgetLink* board = simulatedBoard()) {
            EXPECT_EQ(board->bytes("port " + std::to_string(port)),
                      std::vector<std::uint8_t>{value});
        }
    }
}

TEST_F(RealBoard, RegistersReadAlikeByBytesAndByWords) {
    Pyxa_SetI2CDeviceAddress(chipAddress(), 0x02);
    unsigned char bytes[8] = {};
    unsigned short words[7] = {};
    ASSERT_EQ(Pyxa_ReadI2C(0x80, 8, bytes), 0);
    ASSERT_EQ(Pyxa_ReadI2CWord(0x80, 7, words), 0);
    // R0 holds live status bits; the others stand still between the two reads.
    EXPECT_EQ(words[0] >> 8, bytes[1]);
    for (int i = 1; i < 7; ++i) {
        EXPECT_EQ(words[i] & 0xFF, bytes[i]) << "word " << i;
        EXPECT_EQ(words[i] >> 8, bytes[i + 1]) << "word " << i;
    }
}

TEST_F(RealBoard, RegistersWrittenBackReadTheSame) {
    Pyxa_SetI2CDeviceAddress(chipAddress(), 0x02);
    unsigned char first[8] = {}, second[8] = {};
    ASSERT_EQ(Pyxa_ReadI2C(0x80, 8, first), 0);
    ASSERT_EQ(Pyxa_WriteI2C(0x80, 8, first), 0);
    ASSERT_EQ(Pyxa_ReadI2C(0x80, 8, second), 0);
    EXPECT_EQ(std::vector<unsigned char>(first + 1, first + 8),
              std::vector<unsigned char>(second + 1, second + 8));
}

// The EEPROM window of the program: switch, a read that carries the mode, the transfer, and back
// to the chip with a read.
TEST_F(RealBoard, EepromWindowReadsAConfigurationSlotAndSwitchesBack) {
    const int chip = chipAddress();
    Pyxa_SetI2CDeviceAddress(0xA0, 0x03);
    unsigned char one = 0, slot[9] = {};
    ASSERT_EQ(Pyxa_ReadI2C(0xA000, 1, &one), 0);
    ASSERT_EQ(Pyxa_ReadI2C(0xA000, 9, slot), 0);
    Pyxa_SetI2CDeviceAddress(chip, 0x02);
    EXPECT_EQ(Pyxa_ReadI2C(0x80, 1, &one), 0);
    if (GadgetLink* board = simulatedBoard()) {
        EXPECT_EQ(board->bytes("eeprom A000 9"), std::vector<std::uint8_t>(slot, slot + 9));
        EXPECT_EQ(board->bytes("mode"), std::vector<std::uint8_t>{0x02});
    }
}

} // namespace
} // namespace usbvm
