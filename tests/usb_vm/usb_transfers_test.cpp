// Every transfer export through the USB transport: the requests on the wire, compared row by row
// with the board's log, the first failure ending a call, and the data that comes back.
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

struct Row {
    std::uint8_t code;
    std::uint16_t value;
    std::uint16_t index;
    std::uint16_t length;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << std::hex << "{0x" << int{r.code} << ", 0x" << r.value << ", 0x" << r.index << ", "
              << std::dec << r.length << "}";
}

std::vector<Row> rowsOf(const std::vector<LoggedRequest>& log) {
    std::vector<Row> rows;
    for (const LoggedRequest& e : log)
        rows.push_back({e.code, e.value, e.index, e.length});
    return rows;
}

std::vector<Row> repeat(int n, const std::function<Row(int)>& row) {
    std::vector<Row> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(row(i));
    return rows;
}

std::vector<Row> concat(std::vector<Row> a, const std::vector<Row>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const unsigned char kNineBytes[9] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98};
const unsigned short kThreeWords[3] = {0x1122, 0x3344, 0x5566};

// The same transcripts the socket transport is held to; the gadget's board has its chip at 0xD2
// (straps 2) so that address bytes are told apart from the EEPROM's 0xA0.
struct SequenceCase {
    const char* name;
    std::function<int()> call; // runs after the open; sets address and mode itself
    int result;
    std::vector<Row> rows;
};

void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.name;
}

class RequestSequence : public BoardCase, public testing::WithParamInterface<SequenceCase> {};

TEST_P(RequestSequence, MatchesTheBoardLog) {
    EXPECT_EQ(GetParam().call(), GetParam().result);
    auto log = board().log();
    ASSERT_TRUE(log) << board().lastError();
    EXPECT_EQ(rowsOf(*log), GetParam().rows);
}

const SequenceCase kSequences[] = {
    {"ByteReadCarriesAddressAndMode",
     [] {
         unsigned char buf[8];
         Pyxa_SetI2CDeviceAddress(0xD2, 0x82);
         return Pyxa_ReadI2C(0x80, 8, buf);
     },
     0,
     repeat(8,
            [](int i) {
                return Row{0x92, 0xD282, std::uint16_t(0x80 + i), 1};
            })},
    {"ByteWriteCarriesAddressButNotMode",
     [] {
         unsigned char one;
         Pyxa_SetI2CDeviceAddress(0xA0, 0x03);
         if (Pyxa_ReadI2C(0xA000, 1, &one) != 0)
             return -1;
         return Pyxa_WriteI2C(0xA000, 9, kNineBytes);
     },
     0,
     concat({{0x92, 0xA003, 0xA000, 1}}, repeat(9,
                                                [](int i) {
                                                    return Row{
                                                        0x93, std::uint16_t(0xA000 | kNineBytes[i]),
                                                        std::uint16_t(0xA000 + i), 1};
                                                }))},
    {"OnlyLowAddressByteAndLowModeByteGoOut",
     [] {
         unsigned char buf[1];
         Pyxa_SetI2CDeviceAddress(0x7654D2, 0x4582);
         return Pyxa_ReadI2C(0x80, 1, buf);
     },
     0,
     {{0x92, 0xD282, 0x80, 1}}},
    {"WordReadStartsWithPrefix",
     [] {
         unsigned short words[2];
         Pyxa_SetI2CDeviceAddress(0xD2, 0x82);
         return Pyxa_ReadI2CWord(0x80, 2, words);
     },
     0,
     {{0x9A, 0xD282, 0, 1}, {0x98, 0xD282, 0x80, 2}, {0x98, 0xD282, 0x81, 2}}},
    // Zero-length device-to-host transfers: the status stage alone carries the answer.
    {"WordWriteStartsWithPrefixAndCarriesOnlyTheWords",
     [] {
         Pyxa_SetI2CDeviceAddress(0xD2, 0x02);
         return Pyxa_WriteI2CWord(0x80, 2, kThreeWords);
     },
     0,
     {{0x9A, 0xD202, 0, 0}, {0x99, 0x1122, 0x80, 0}, {0x99, 0x3344, 0x81, 0}}},
    {"WordWriteOfNothingStillSendsPrefix",
     [] {
         Pyxa_SetI2CDeviceAddress(0xD2, 0x82);
         return Pyxa_WriteI2CWord(0x80, 0, kThreeWords);
     },
     0,
     {{0x9A, 0xD282, 0, 0}}},
    {"WordWriteOfNegativeCountStillSendsPrefix",
     [] {
         Pyxa_SetI2CDeviceAddress(0xD2, 0x82);
         return Pyxa_WriteI2CWord(0x80, -4, nullptr);
     },
     0,
     {{0x9A, 0xD282, 0, 0}}},
    {"WordReadOfNothingStillSendsPrefix",
     [] {
         Pyxa_SetI2CDeviceAddress(0xD2, 0x83);
         return Pyxa_ReadI2CWord(0x80, 0, nullptr);
     },
     0,
     {{0x9A, 0xD283, 0, 1}}},
    {"ByteTransfersOfNothingSendNothing",
     [] {
         unsigned char buf[1] = {0};
         return Pyxa_ReadI2C(0x80, 0, buf) + Pyxa_ReadI2C(0x80, -1, buf) +
                Pyxa_WriteI2C(0x80, 0, buf) + Pyxa_WriteI2C(0x80, -7, nullptr);
     },
     0,
     {}},
    {"SubaddressWrapsAt65536",
     [] {
         unsigned char buf[3];
         Pyxa_SetI2CDeviceAddress(0xA0, 0x03);
         return Pyxa_ReadI2C(0xFFFE, 3, buf);
     },
     0,
     {{0x92, 0xA003, 0xFFFE, 1}, {0x92, 0xA003, 0xFFFF, 1}, {0x92, 0xA003, 0x0000, 1}}},
    {"SubaddressBeyondSixteenBitsKeepsItsLowBits",
     [] {
         unsigned char buf[2];
         Pyxa_SetI2CDeviceAddress(0xA0, 0x03);
         return Pyxa_ReadI2C(0x3FFFF, 2, buf) + Pyxa_ReadI2C(-1, 1, buf);
     },
     0,
     {{0x92, 0xA003, 0xFFFF, 1}, {0x92, 0xA003, 0x0000, 1}, {0x92, 0xA003, 0xFFFF, 1}}},
    {"WordSubaddressWrapsToo",
     [] {
         Pyxa_SetI2CDeviceAddress(0xA0, 0x03);
         return Pyxa_WriteI2CWord(0xFFFF, 2, kThreeWords);
     },
     0,
     {{0x9A, 0xA003, 0, 0}, {0x99, 0x1122, 0xFFFF, 0}, {0x99, 0x3344, 0x0000, 0}}},
    {"PortRead",
     [] {
         unsigned char value;
         return Pyxa_ReadPort(3, &value);
     },
     0,
     {{0x96, 0, 3, 1}}},
    {"PortWriteTakesLowBitsOfPortAndValue",
     [] { return Pyxa_WritePort(0x10002, 0x1A5); },
     0,
     {{0x97, 0x00A5, 2, 1}}},
    {"HardwareAddressTakesLow16Bits",
     [] {
         Pyxa_SetI2CDeviceAddress(0x123A0, 0x03);
         return Pyxa_SetI2CHWAddress();
     },
     0,
     {{0x95, 0x23A0, 0, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Exports, RequestSequence, testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

// A request the board fails reaches the host as a stall: the call returns 1 and nothing after
// the failed request is sent.
struct FailureCase {
    const char* name;
    int failAt; // the k-th request of the call fails
    std::function<int()> call;
    std::size_t requestsSent;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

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

const FailureCase kFailures[] = {
    {"ByteReadThird", 3,
     [] {
         unsigned char buf[8];
         return Pyxa_ReadI2C(0x80, 8, buf);
     },
     3},
    {"ByteWriteFirst", 1,
     [] {
         const unsigned char data[4] = {};
         return Pyxa_WriteI2C(0x80, 4, data);
     },
     1},
    {"WordReadPrefix", 1,
     [] {
         unsigned short words[2];
         return Pyxa_ReadI2CWord(0x80, 2, words);
     },
     1},
    {"WordWriteSecondWord", 3, [] { return Pyxa_WriteI2CWord(0x80, 3, kThreeWords); }, 3},
    {"PortWrite", 1, [] { return Pyxa_WritePort(1, 0x55); }, 1},
    {"HardwareAddress", 1, [] { return Pyxa_SetI2CHWAddress(); }, 1},
};

INSTANTIATE_TEST_SUITE_P(Exports, StopAtFirstFailure, testing::ValuesIn(kFailures),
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
