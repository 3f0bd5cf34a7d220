// SPDX-License-Identifier: MIT
// The Micro Ports page against the simulated board: what Read ports and Write ports send, the
// chip address they derive, and that the library keeps its address.
#include <gtest/gtest.h>

#include <pyxalink/pyxalink.h>

#include "model/bus_addressing.h"
#include "pages/diagnostics/micro_ports_page.h"
#include "resources/micro_ports_ids.h"
#include "tests/support/sim/sim_board.h"
#include "tests/support/start_up.h"
#include "tests/support/ui/seam_recorder.h"
#include "tests/support/ui/ui.h"

namespace {

// Drives the Micro Ports page in a property sheet against a simulated board and compares the
// requests in the board's log with the exact sequence expected. The fixture connects the library,
// empties the log and closes the device after each test. InPage runs a test's typing and clicking
// on the page, and Requests turns the log into comparable Sent values. Write ports also sets the
// global g_chipAddress, which several tests check.
struct Sent {
    int code;
    int value;
    int index;
    bool operator==(const Sent&) const = default;
};

void PrintTo(const Sent& s, std::ostream* os) {
    *os << std::hex << "{0x" << s.code << ", 0x" << s.value << ", " << s.index << "}";
}

constexpr int kPortRead = 0x96;
constexpr int kPortWrite = 0x97;
constexpr int kByteRead = 0x92;

class MicroPortsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::ConnectAsStartUp());
        // Drops whatever connecting logged, so that a test can compare the whole log with the
        // page's own requests.
        board().clearLog();
    }
    // Runs before the members are destroyed, so the device is closed while the simulated board
    // still exists.
    void TearDown() override { Pyxa_CloseUsbDevice(); }

    boardsim::Board& board() { return sim.board(); }
    std::vector<Sent> Requests() {
        std::vector<Sent> out;
        for (const boardsim::LogEntry& e : sim.board().log())
            out.push_back({e.request.code, e.request.value, e.request.index});
        return out;
    }
    void InPage(const std::function<void()>& body) {
        uitest::RunInSheet({&page}, [&](CPropertySheet&) { body(); });
    }

    testsupport::SimBoard sim;
    uitest::SeamRecorder seams;
    CMicroPorts page;
};

TEST_F(MicroPortsTest, OpensEmptyAndReadsNothing) {
    InPage([&] {
        for (int id : {IDC_PORT0, IDC_PORT1, IDC_PORT2})
            EXPECT_EQ(uitest::Text(page, id), "");
        EXPECT_FALSE(uitest::IsChecked(page, IDC_ADD0));
        EXPECT_FALSE(uitest::IsChecked(page, IDC_ADD1));
    });
    EXPECT_TRUE(Requests().empty());
}

TEST_F(MicroPortsTest, ReadPortsShowsTheFourPorts) {
    board().setPortInputs(1, 0x00);
    board().setPortInputs(2, 0xFF);
    // Bit 6 of port 3 goes to the ADD0 box and bit 7 to ADD1, so 0x40 checks the first and leaves
    // the second clear.
    board().setPortInputs(3, 0x40);
    // The test sets no input for port 0, so the expected text comes from the board's own value, as
    // two hex digits.
    const std::uint8_t port0 = board().port(0);
    InPage([&] {
        uitest::Click(page, IDC_READ_PORTS);
        EXPECT_EQ(uitest::Text(page, IDC_PORT0), FormatHex(port0, 2));
        EXPECT_EQ(uitest::Text(page, IDC_PORT1), "00");
        EXPECT_EQ(uitest::Text(page, IDC_PORT2), "FF");
        EXPECT_TRUE(uitest::IsChecked(page, IDC_ADD0));
        EXPECT_FALSE(uitest::IsChecked(page, IDC_ADD1));
    });
    const std::vector<Sent> expected = {
        {kPortRead, 0, 0}, {kPortRead, 0, 1}, {kPortRead, 0, 2}, {kPortRead, 0, 3}};
    EXPECT_EQ(Requests(), expected);
}

TEST_F(MicroPortsTest, WritePortsSendsThePortsThenPortThreeWithTheAddressPins) {
    // Write ports keeps the low six bits read from port 3 and puts the boxes in bits 6 and 7. With
    // 0x7F read and only ADD1 checked, 0x3F is kept and 0x80 added, which gives 0xBF.
    board().setPortInputs(3, 0x7F);
    board().clearLog();
    InPage([&] {
        uitest::TypeText(page, IDC_PORT0, QStringLiteral("7f"));
        uitest::TypeText(page, IDC_PORT1, QStringLiteral("0x10"));
        uitest::TypeText(page, IDC_PORT2, QStringLiteral(" 3"));
        uitest::Click(page, IDC_ADD1);
        uitest::Click(page, IDC_WRITE_PORTS);
    });
    const std::vector<Sent> expected = {{kPortWrite, 0x7F, 0},
                                        {kPortWrite, 0x10, 1},
                                        {kPortWrite, 0x03, 2},
                                        {kPortRead, 0, 3},
                                        {kPortWrite, 0xBF, 3}};
    EXPECT_EQ(Requests(), expected);
    // The address is 0xD0 with ADD0 in bit 0 and ADD1 in bit 1, so ADD1 alone gives 0xD2. The
    // board's address after the port 3 write has to agree.
    EXPECT_EQ(g_chipAddress, 0xD2u);
    EXPECT_EQ(board().chipAddress(), 0xD2);
}

// Only the low byte of the number reaches the port; the number ends at the first non-digit.
TEST_F(MicroPortsTest, WritePortsTakesTheHexNumberTheTextStartsWith) {
    struct Case {
        const char* text;
        int sent;
    };
    const Case cases[] = {{"1FF", 0xFF}, {"abc", 0xBC}, {"0x3cq", 0x3C}, {"  A", 0x0A}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        board().clearLog();
        InPage([&] {
            uitest::TypeText(page, IDC_PORT1, QString::fromLatin1(c.text));
            uitest::Click(page, IDC_WRITE_PORTS);
        });
        const std::vector<Sent> sent = Requests();
        ASSERT_GE(sent.size(), 1u);
        // Port 0 is empty and therefore skipped, which makes the write to port 1 the first
        // request. For abc, 0xABC is cut to 0xBC.
        EXPECT_EQ(sent[0], (Sent{kPortWrite, c.sent, 1}));
    }
}

// A text without a hexadecimal number sends nothing for its port; the others still go.
TEST_F(MicroPortsTest, APortWithoutANumberIsNotWritten) {
    board().setPortInputs(3, 0x00);
    board().clearLog();
    InPage([&] {
        uitest::TypeText(page, IDC_PORT0, QStringLiteral("12"));
        uitest::TypeText(page, IDC_PORT1, QStringLiteral("zz"));
        uitest::Click(page, IDC_WRITE_PORTS);
    });
    // Port 2 is empty, so it is skipped like port 1. Port 3 is still read and written back, and
    // with both boxes clear 0x00 stays 0x00.
    const std::vector<Sent> expected = {
        {kPortWrite, 0x12, 0}, {kPortRead, 0, 3}, {kPortWrite, 0x00, 3}};
    EXPECT_EQ(Requests(), expected);
}

TEST_F(MicroPortsTest, TogglingTheBoxesSendsNothing) {
    InPage([&] {
        uitest::Click(page, IDC_ADD0);
        uitest::Click(page, IDC_ADD1);
        uitest::Click(page, IDC_ADD0);
        EXPECT_FALSE(uitest::IsChecked(page, IDC_ADD0));
        EXPECT_TRUE(uitest::IsChecked(page, IDC_ADD1));
    });
    EXPECT_TRUE(Requests().empty());
    // ADD1 ends up checked, yet the address is unchanged: it is worked out when Write ports is
    // clicked, not when a box changes.
    EXPECT_EQ(g_chipAddress, 0xD0u);
}

// The new address is the program's; the library goes on addressing the chip it had.
TEST_F(MicroPortsTest, WritePortsLeavesTheLibrarysAddressAlone) {
    InPage([&] {
        uitest::Click(page, IDC_ADD0);
        uitest::Click(page, IDC_ADD1);
        uitest::Click(page, IDC_WRITE_PORTS);
    });
    EXPECT_EQ(g_chipAddress, 0xD3u);
    board().clearLog();
    unsigned char byte = 0;
    Pyxa_ReadI2C(0x80, 1, &byte);
    const std::vector<boardsim::LogEntry> log = board().log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].request.code, kByteRead);
    // The shift binds tighter than the bitwise or, so the chip address sits above the low byte
    // that holds the mode. It is still 0xD0, although g_chipAddress is 0xD3.
    EXPECT_EQ(log[0].request.value, 0xD0 << 8 | kModeChipFast);
}

// A port that does not answer shows an empty edit, not the value of another port; a failed
// port-3 read leaves the boxes as they were.
TEST_F(MicroPortsTest, APortThatDoesNotAnswerShowsNothing) {
    board().setPortInputs(2, 0x5A);
    board().setPortInputs(3, 0xC0);
    InPage([&] {
        uitest::Click(page, IDC_READ_PORTS);
        EXPECT_TRUE(uitest::IsChecked(page, IDC_ADD1));
        // A successful read of 0x00 would clear both boxes, so finding them still checked proves
        // that the failed read did not touch them.
        board().setPortInputs(3, 0x00);
        // Requests count from 1 starting here, and the ports are read in the order 0 to 3, so port
        // 1 is the second request.
        board().failRequest(2); // port 1
        board().failRequest(4); // port 3
        uitest::Click(page, IDC_READ_PORTS);
        EXPECT_NE(uitest::Text(page, IDC_PORT0), "");
        EXPECT_EQ(uitest::Text(page, IDC_PORT1), "");
        EXPECT_EQ(uitest::Text(page, IDC_PORT2), "5A");
        EXPECT_TRUE(uitest::IsChecked(page, IDC_ADD0));
        EXPECT_TRUE(uitest::IsChecked(page, IDC_ADD1));
    });
}

// Port 3 does not answer the read before its write: the chip address still follows the boxes,
// but the port's other six lines are not driven from a byte nobody read. Ports 0..2 go as typed.
TEST_F(MicroPortsTest, PortThreeIsNotWrittenWhenItsReadFailed) {
    board().setPortInputs(3, 0x3F);
    board().clearLog();
    InPage([&] {
        uitest::TypeText(page, IDC_PORT0, QStringLiteral("12"));
        uitest::Click(page, IDC_ADD1);
        board().failRequest(2); // the read of port 3
        uitest::Click(page, IDC_WRITE_PORTS);
    });
    const std::vector<Sent> expected = {{kPortWrite, 0x12, 0}, {kPortRead, 0, 3}};
    EXPECT_EQ(Requests(), expected);
    EXPECT_EQ(board().port(3), 0x3F);
    EXPECT_EQ(g_chipAddress, 0xD2u);
    EXPECT_TRUE(seams.messages.empty());
}

// With the bridge closed nothing reaches the board, the edits empty, and Write ports still
// takes the address from the boxes.
TEST_F(MicroPortsTest, ClosedBridge) {
    Pyxa_CloseUsbDevice();
    InPage([&] {
        uitest::TypeText(page, IDC_PORT0, QStringLiteral("AA"));
        uitest::Click(page, IDC_READ_PORTS);
        EXPECT_EQ(uitest::Text(page, IDC_PORT0), "");
        uitest::Click(page, IDC_ADD0);
        uitest::Click(page, IDC_WRITE_PORTS);
    });
    EXPECT_EQ(g_chipAddress, 0xD1u);
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(seams.messages.empty());
}

} // namespace
