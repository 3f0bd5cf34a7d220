// SPDX-License-Identifier: MIT
// The requests each export puts on the wire, compared row by row with the board's request log.
#include "boardsim/board.h"
#include "tests/bridge/request_sequences.h"
#include "tests/support/sim/sim_board.h"

#include <pyxalink/pyxalink.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

namespace {

using namespace requestseq;

// Drives the exports against a simulated board and checks both sides: the requests in the board's
// log, and the data left in the caller's buffers or in the board. Two parameterized tests walk the
// shared tables, one for complete request sequences and one for calls cut short by a failing
// request, and the fixture at the end checks contents. The simulated board has to exist before the
// library opens it, and each test closes the library again while the board is still there. Log
// entries are reduced to rows so that they compare directly with the tables.
std::vector<Row> rowsOf(const boardsim::Board& board) {
    std::vector<Row> rows;
    for (const boardsim::LogEntry& e : board.log())
        rows.push_back({e.request.code, e.request.value, e.request.index, e.request.length});
    return rows;
}

class RequestSequence : public testing::TestWithParam<SequenceCase> {};

// The chip sits at 0xD2 so that address bytes are told apart from the EEPROM's 0xA0.
TEST_P(RequestSequence, MatchesTheBoardLog) {
    boardsim::BoardOptions options;
    options.addressStraps = 2;
    testsupport::SimBoard sim(options);
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);

    // The call runs first because it fills the log compared next. The whole log is compared, so
    // opening must not add a request of its own.
    EXPECT_EQ(GetParam().call(), GetParam().result);
    EXPECT_EQ(rowsOf(sim.board()), GetParam().rows);
    Pyxa_CloseUsbDevice();
}

// The case name becomes part of the test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Exports, RequestSequence, testing::ValuesIn(requestseq::Sequences()),
                         [](const auto& info) { return std::string(info.param.name); });

class StopAtFirstFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(StopAtFirstFailure, SendsNothingAfterTheFailedRequest) {
    testsupport::SimBoard sim;
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    // The failure cases set no address themselves. This call sends nothing, so it does not shift
    // the count of requests.
    Pyxa_SetI2CDeviceAddress(0xD0, 0x02);
    sim.board().failRequest(GetParam().failAt);

    EXPECT_EQ(GetParam().call(), 1);
    // The failed request is logged as well: with failAt 3 the log holds two good requests and the
    // failed one.
    EXPECT_EQ(sim.board().log().size(), GetParam().requestsSent);
    Pyxa_CloseUsbDevice();
}

INSTANTIATE_TEST_SUITE_P(Exports, StopAtFirstFailure, testing::ValuesIn(requestseq::Failures()),
                         [](const auto& info) { return std::string(info.param.name); });

class Transfers : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Pyxa_OpenUsbDevice(), 0); }
    void TearDown() override { Pyxa_CloseUsbDevice(); }

    // As a member it is constructed before SetUp opens the library and destroyed after TearDown
    // has closed it.
    testsupport::SimBoard sim;
};

TEST_F(Transfers, ByteReadFillsTheBufferFromTheRegisters) {
    sim.board().setRegisters({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x87});
    unsigned char buf[8] = {};
    Pyxa_SetI2CDeviceAddress(0xD0, 0x02);
    ASSERT_EQ(Pyxa_ReadI2C(0x80, 8, buf), 0);
    // The expected bytes are taken from the board rather than from the list above, so the test
    // compares two views of the same registers.
    auto regs = sim.board().registers();
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 8),
              std::vector<unsigned char>(regs.begin(), regs.end()));
}

TEST_F(Transfers, FailedByteReadKeepsWhatWasReadAndTouchesNothingAfter) {
    sim.board().setRegisters({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x87});
    unsigned char buf[8];
    // 0xEE is not among the register values, so a byte that still holds it was not written.
    std::fill(std::begin(buf), std::end(buf), 0xEE);
    Pyxa_SetI2CDeviceAddress(0xD0, 0x02);
    // Each byte is a request of its own, so failing the third leaves exactly buf[0] and buf[1]
    // filled.
    sim.board().failRequest(3);
    ASSERT_EQ(Pyxa_ReadI2C(0x80, 8, buf), 1);
    auto regs = sim.board().registers();
    EXPECT_EQ(buf[0], regs[0]);
    EXPECT_EQ(buf[1], regs[1]);
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(buf[i], 0xEE) << "byte " << i;
}

TEST_F(Transfers, WordReadPutsFirstByteLowAndStopsAtFailure) {
    sim.board().setRegisters({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x87});
    auto regs = sim.board().registers();
    unsigned short words[3] = {0xEEEE, 0xEEEE, 0xEEEE};
    Pyxa_SetI2CDeviceAddress(0xD0, 0x02);
    sim.board().failRequest(3); // prefix, first word, then the second word fails
    ASSERT_EQ(Pyxa_ReadI2CWord(0x80, 3, words), 1);
    // Bytes 0x00 and 0x11 make the word 0x1100.
    EXPECT_EQ(words[0], regs[0] | regs[1] << 8);
    EXPECT_EQ(words[1], 0xEEEE);
    EXPECT_EQ(words[2], 0xEEEE);
}

TEST_F(Transfers, ByteWriteReachesTheEepromAndStopsAtFailure) {
    Pyxa_SetI2CDeviceAddress(0xA0, 0x03);
    unsigned char one;
    ASSERT_EQ(Pyxa_ReadI2C(0xA000, 1, &one), 0); // hands the 16-bit mode to the bridge
    ASSERT_EQ(Pyxa_WriteI2C(0xA000, 9, kNineBytes), 0);
    EXPECT_EQ(sim.board().eeprom(0xA000, 9), std::vector<std::uint8_t>(kNineBytes, kNineBytes + 9));

    // 0xFF does not occur in kNineBytes, so cells the write did not reach stay recognizable.
    sim.board().setEeprom(0xA100, std::vector<std::uint8_t>(4, 0xFF));
    // The count starts at this call, not at the first request of the test: two bytes are stored
    // and the third write fails.
    sim.board().failRequest(3);
    ASSERT_EQ(Pyxa_WriteI2C(0xA100, 4, kNineBytes), 1);
    EXPECT_EQ(sim.board().eeprom(0xA100, 4),
              (std::vector<std::uint8_t>{kNineBytes[0], kNineBytes[1], 0xFF, 0xFF}));
}

// The mode reaches the bridge only with reads and word transfers: a new device address with a
// byte write alone leaves the bridge on the old mode.
TEST_F(Transfers, ByteWriteAfterNewAddressRunsUnderThePreviousMode) {
    Pyxa_SetI2CDeviceAddress(0xD0, 0x02);
    unsigned char one;
    ASSERT_EQ(Pyxa_ReadI2C(0x80, 1, &one), 0);
    // Only the library learns of mode 0x83 here. The byte write below has no field for it, so the
    // bridge stays on the 0x02 that the read handed over.
    Pyxa_SetI2CDeviceAddress(0xA0, 0x83);
    const unsigned char data = 0x5A;
    EXPECT_EQ(Pyxa_WriteI2C(0xA000, 1, &data), 1); // the board refuses the EEPROM in 8-bit mode
    EXPECT_EQ(sim.board().mode(), 0x02);
    // The refused request is still in the log: device address 0xA0 in the high byte of the value,
    // data 0x5A in the low byte.
    EXPECT_EQ(rowsOf(sim.board()).back(), (Row{0x93, 0xA05A, 0xA000, 1}));
}

TEST_F(Transfers, PortReadWritesExactlyOneByte) {
    sim.board().setPortInputs(2, 0x3C);
    unsigned char wide[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_EQ(Pyxa_ReadPort(2, wide), 0);
    EXPECT_EQ(wide[0], 0x3C);
    // The neighbouring byte would change if the library stored the port value as anything wider
    // than a byte.
    EXPECT_EQ(wide[1], 0xEE);

    sim.board().failRequest(1);
    unsigned char value = 0x77;
    EXPECT_EQ(Pyxa_ReadPort(2, &value), 1);
    // A failed read leaves the caller's variable as it was.
    EXPECT_EQ(value, 0x77);
}

TEST_F(Transfers, PortWriteReachesTheLatch) {
    // Only the low byte of the value goes out, so 0x1A5 arrives as 0xA5.
    ASSERT_EQ(Pyxa_WritePort(1, 0x1A5), 0);
    EXPECT_EQ(sim.board().port(1), 0xA5);
}

// A missing buffer is refused before anything is sent, instead of crashing in the library.
TEST_F(Transfers, MissingBuffersAreRefusedWithoutSending) {
    EXPECT_EQ(Pyxa_ReadI2C(0x80, 1, nullptr), 1);
    EXPECT_EQ(Pyxa_WriteI2C(0x80, 1, nullptr), 1);
    EXPECT_EQ(Pyxa_ReadI2CWord(0x80, 1, nullptr), 1);
    EXPECT_EQ(Pyxa_WriteI2CWord(0x80, 1, nullptr), 1);
    EXPECT_EQ(Pyxa_ReadPort(0, nullptr), 1);
    // The return value alone would not tell a refusal from a request that failed on the wire; the
    // empty log does.
    EXPECT_TRUE(sim.board().log().empty());
}

} // namespace
