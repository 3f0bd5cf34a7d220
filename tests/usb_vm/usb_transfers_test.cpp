// SPDX-License-Identifier: MIT
// Every transfer export through the USB transport: the requests on the wire, compared row by row
// with the board's log, the first failure ending a call, and the data that comes back.
#include "tests/bridge/request_sequences.h"
#include "tests/usb_vm/usb_fixture.h"

#include <pyxalink/pyxalink.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

namespace usbvm {
namespace {

using namespace requestseq;

std::vector<Row> rowsOf(const std::vector<LoggedRequest>& log) {
    std::vector<Row> rows;
    for (const LoggedRequest& e : log)
        rows.push_back({e.code, e.value, e.index, e.length});
    return rows;
}

const unsigned short kThreeWords[3] = {0x1122, 0x3344, 0x5566};

class RequestSequence : public BoardCase, public testing::WithParamInterface<SequenceCase> {};

TEST_P(RequestSequence, MatchesTheBoardLog) {
    EXPECT_EQ(GetParam().call(), GetParam().result);
    auto log = board().log();
    ASSERT_TRUE(log) << board().lastError();
    EXPECT_EQ(rowsOf(*log), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Exports, RequestSequence, testing::ValuesIn(requestseq::Sequences()),
                         [](const auto& info) { return std::string(info.param.name); });

// A request the board fails reaches the host as a stall: the call returns 1 and nothing after
// the failed request is sent.
class StopAtFirstFailure : public BoardCase, public testing::WithParamInterface<FailureCase> {};

TEST_P(StopAtFirstFailure, SendsNothingAfterTheFailedRequest) {
    Pyxa_SetI2CDeviceAddress(0xD2, 0x02);
    ASSERT_TRUE(board().run("fail " + std::to_string(GetParam().failAt)));

    EXPECT_EQ(GetParam().call(), 1);
    auto log = board().log();
    ASSERT_TRUE(log) << board().lastError();
    ASSERT_EQ(log->size(), GetParam().requestsSent);
    EXPECT_NE(log->back().status, 0) << "the last request sent is the one that failed";
}

INSTANTIATE_TEST_SUITE_P(Exports, StopAtFirstFailure, testing::ValuesIn(requestseq::Failures()),
                         [](const auto& info) { return std::string(info.param.name); });

// What comes back over the wire lands in the caller's buffers, and only there.
class Transfers : public BoardCase {
protected:
    void SetUp() override {
        BoardCase::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(board().run("setregs 00 11 22 33 44 55 66 87"));
        auto r = board().bytes("regs");
        ASSERT_TRUE(r && r->size() == 8);
        regs = *r;
        Pyxa_SetI2CDeviceAddress(0xD2, 0x02);
    }
    std::vector<std::uint8_t> regs; // as the chip holds them, status bits included
};

TEST_F(Transfers, ByteReadFillsTheBufferFromTheRegisters) {
    unsigned char buf[8] = {};
    ASSERT_EQ(Pyxa_ReadI2C(0x80, 8, buf), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 8), regs);
}

TEST_F(Transfers, FailedByteReadKeepsWhatWasReadAndTouchesNothingAfter) {
    unsigned char buf[8];
    std::fill(std::begin(buf), std::end(buf), 0xEE);
    ASSERT_TRUE(board().run("fail 3"));
    ASSERT_EQ(Pyxa_ReadI2C(0x80, 8, buf), 1);
    EXPECT_EQ(buf[0], regs[0]);
    EXPECT_EQ(buf[1], regs[1]);
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(buf[i], 0xEE) << "byte " << i;
}

TEST_F(Transfers, WordReadPutsFirstByteLowAndStopsAtFailure) {
    unsigned short words[3] = {0xEEEE, 0xEEEE, 0xEEEE};
    ASSERT_TRUE(board().run("fail 3")); // prefix, first word, then the second word fails
    ASSERT_EQ(Pyxa_ReadI2CWord(0x80, 3, words), 1);
    EXPECT_EQ(words[0], regs[0] | regs[1] << 8);
    EXPECT_EQ(words[1], 0xEEEE);
    EXPECT_EQ(words[2], 0xEEEE);
}

TEST_F(Transfers, WordWriteReachesTwoRegistersFirstByteLow) {
    const unsigned short word = 0xBBAA;
    ASSERT_EQ(Pyxa_WriteI2CWord(0x81, 1, &word), 0);
    auto r = board().bytes("regs");
    ASSERT_TRUE(r);
    EXPECT_EQ((std::vector<std::uint8_t>(r->begin() + 1, r->begin() + 4)),
              (std::vector<std::uint8_t>{0xAA, 0xBB, 0x33}));
}

TEST_F(Transfers, ByteWriteReachesTheEepromAndStopsAtFailure) {
    Pyxa_SetI2CDeviceAddress(0xA0, 0x03);
    unsigned char one;
    ASSERT_EQ(Pyxa_ReadI2C(0xA000, 1, &one), 0); // hands the 16-bit mode to the bridge
    ASSERT_EQ(Pyxa_WriteI2C(0xA000, 9, kNineBytes), 0);
    EXPECT_EQ(board().bytes("eeprom A000 9"),
              std::vector<std::uint8_t>(kNineBytes, kNineBytes + 9));

    ASSERT_TRUE(board().run("seteeprom A100 FF FF FF FF") && board().run("fail 3"));
    ASSERT_EQ(Pyxa_WriteI2C(0xA100, 4, kNineBytes), 1);
    EXPECT_EQ(board().bytes("eeprom A100 4"),
              (std::vector<std::uint8_t>{kNineBytes[0], kNineBytes[1], 0xFF, 0xFF}));
}

// The mode reaches the bridge only with reads and word transfers: a new device address with a
// byte write alone leaves the bridge on the old mode, and the board refuses the EEPROM in it.
TEST_F(Transfers, ByteWriteAfterNewAddressRunsUnderThePreviousMode) {
    unsigned char one;
    ASSERT_EQ(Pyxa_ReadI2C(0x80, 1, &one), 0);
    Pyxa_SetI2CDeviceAddress(0xA0, 0x83);
    const unsigned char data = 0x5A;
    EXPECT_EQ(Pyxa_WriteI2C(0xA000, 1, &data), 1);
    EXPECT_EQ(board().bytes("mode"), std::vector<std::uint8_t>{0x02});
}

TEST_F(Transfers, PortReadWritesExactlyOneByte) {
    ASSERT_TRUE(board().run("setport 2 3C"));
    unsigned char wide[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_EQ(Pyxa_ReadPort(2, wide), 0);
    EXPECT_EQ(wide[0], 0x3C);
    EXPECT_EQ(wide[1], 0xEE);

    ASSERT_TRUE(board().run("fail 1"));
    unsigned char value = 0x77;
    EXPECT_EQ(Pyxa_ReadPort(2, &value), 1);
    EXPECT_EQ(value, 0x77);
}

TEST_F(Transfers, PortWriteReachesTheLatch) {
    ASSERT_EQ(Pyxa_WritePort(1, 0x1A5), 0);
    EXPECT_EQ(board().bytes("port 1"), std::vector<std::uint8_t>{0xA5});
}

} // namespace
} // namespace usbvm
