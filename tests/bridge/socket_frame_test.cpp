// SPDX-License-Identifier: MIT
// The socket frame as any board sees it, and what the library does with boards that answer
// badly or not at all. The peer here is written from the frame alone, not from the simulator.
#include "tests/bridge/bridge_test_support.h"

#include <pyxalink/pyxalink.h>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using bridgetest::Frame;
using bridgetest::FramePeer;
using Bytes = std::vector<std::uint8_t>;

class SocketFrame : public testing::Test {
protected:
    void TearDown() override { Pyxa_CloseUsbDevice(); }

    std::string socketPath() const { return dir.path() + "/peer.sock"; }

    bridgetest::TempDir dir;
    bridgetest::ScopedEnv env{"PYXALINK_DEVICE_DIR", dir.path()};
};

TEST_F(SocketFrame, RequestIsTheRecordThenReplyLengthAllLittleEndian) {
    FramePeer peer(socketPath(), [](const Frame& f) { return bridgetest::okReply(f, 0x5C); });
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    Pyxa_SetI2CDeviceAddress(0xD2, 0x82);
    unsigned char byte = 0;
    ASSERT_EQ(Pyxa_ReadI2C(0x1234, 1, &byte), 0);
    EXPECT_EQ(byte, 0x5C);
    unsigned short words[1] = {0xBEEF};
    ASSERT_EQ(Pyxa_WriteI2CWord(0x80, 1, words), 0);
    unsigned short read[1] = {0};
    ASSERT_EQ(Pyxa_ReadI2CWord(0x81, 1, read), 0);
    EXPECT_EQ(read[0], 0x5C5C);

    std::vector<Frame> frames = peer.frames();
    ASSERT_EQ(frames.size(), 5u);
    for (Frame& f : frames)
        f[1] = 0; // the padding byte carries no meaning
    EXPECT_EQ(frames[0], (Frame{0x92, 0, 0x82, 0xD2, 0x34, 0x12, 0x01, 0x00}));
    EXPECT_EQ(frames[1], (Frame{0x9A, 0, 0x82, 0xD2, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(frames[2], (Frame{0x99, 0, 0xEF, 0xBE, 0x80, 0x00, 0x00, 0x00}));
    EXPECT_EQ(frames[3], (Frame{0x9A, 0, 0x82, 0xD2, 0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(frames[4], (Frame{0x98, 0, 0x82, 0xD2, 0x81, 0x00, 0x02, 0x00}));
}

TEST_F(SocketFrame, ReplyArrivingInPiecesIsPutTogether) {
    FramePeer peer(
        socketPath(),
        [](const Frame& f) -> std::optional<Bytes> {
            Bytes reply = bridgetest::okReply(f, 0);
            for (std::size_t i = 1; i < reply.size(); ++i)
                reply[i] = static_cast<std::uint8_t>(0x30 + i);
            return reply;
        },
        std::chrono::milliseconds{20});
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    unsigned short words[2] = {};
    ASSERT_EQ(Pyxa_ReadI2CWord(0x80, 2, words), 0);
    EXPECT_EQ(words[0], 0x3231);
    EXPECT_EQ(words[1], 0x3231);
}

// A board that takes the request and never answers fails it within the I/O bound.
TEST_F(SocketFrame, SilentBoardFailsTheRequestInsteadOfHanging) {
    FramePeer peer(socketPath(), [](const Frame&) { return Bytes{}; });
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    unsigned char buf[2] = {0xEE, 0xEE};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Pyxa_ReadI2C(0x80, 2, buf), 1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(3));
    EXPECT_EQ(buf[0], 0xEE);
    EXPECT_EQ(peer.frames().size(), 1u);
}

// Replies to a one-byte read that do not end where the frame says. A failed status alone keeps
// the stream in step; anything else leaves it out of step, and a late byte must never be taken
// for the answer to the next request.
struct BadReplyCase {
    const char* name;
    Bytes reply;
    bool nextRequestWorks;
};

void PrintTo(const BadReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class BadReply : public SocketFrame, public testing::WithParamInterface<BadReplyCase> {};

TEST_P(BadReply, FailsTheRequestAndLeavesTheBufferAlone) {
    int requests = 0;
    FramePeer peer(socketPath(), [&](const Frame& f) -> std::optional<Bytes> {
        return ++requests == 1 ? GetParam().reply : bridgetest::okReply(f, 0x42);
    });
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    unsigned char byte = 0xEE;
    EXPECT_EQ(Pyxa_ReadI2C(0x80, 1, &byte), 1);
    EXPECT_EQ(byte, 0xEE);

    EXPECT_EQ(Pyxa_ReadI2C(0x80, 1, &byte), GetParam().nextRequestWorks ? 0 : 1);
    EXPECT_EQ(byte, GetParam().nextRequestWorks ? 0x42 : 0xEE);
}

INSTANTIATE_TEST_SUITE_P(Replies, BadReply,
                         testing::Values(BadReplyCase{"NoAcknowledge", {0x01}, true},
                                         BadReplyCase{"BadRequest", {0x02}, true},
                                         BadReplyCase{"Busy", {0x03}, true},
                                         BadReplyCase{"UnknownStatus", {0x7F}, true},
                                         BadReplyCase{"StatusOkWithoutData", {0x00}, false},
                                         BadReplyCase{"OneByteTooMany", {0x00, 0x11, 0x22}, false},
                                         BadReplyCase{"FailureWithData", {0x01, 0x11}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SocketFrame, BoardThatHangsUpFailsRequestsWithoutKillingTheProcess) {
    FramePeer peer(socketPath(), [](const Frame&) { return std::nullopt; });
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    unsigned char byte = 0xEE;
    EXPECT_EQ(Pyxa_ReadI2C(0x80, 1, &byte), 1);
    // Writing to the closed connection must not raise SIGPIPE.
    EXPECT_EQ(Pyxa_WritePort(0, 0x40), 1);
    EXPECT_EQ(Pyxa_ReadI2C(0x80, 1, &byte), 1);
    EXPECT_EQ(byte, 0xEE);
}

} // namespace
