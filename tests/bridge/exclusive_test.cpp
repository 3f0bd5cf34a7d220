// SPDX-License-Identifier: MIT
// One process at a time per board, shown with two real processes against real boards, and the
// exports that list and name devices.
#include "boardsim/board.h"
#include "boardsim/server.h"
#include "tests/bridge/bridge_test_support.h"
#include "tests/support/sim/sim_board.h"

#include <pyxalink/pyxalink.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

namespace {

using bridgetest::HolderProcess;
using bridgetest::StdoutCapture;

int pokeOpenBoard() {
    unsigned char value;
    return Pyxa_ReadPort(0, &value);
}

std::string busyLine(const std::string& socket) {
    return socket + " is in use by another process\n";
}

TEST(Exclusive, BoardHeldByAnotherProcessIsRefusedUntilItCloses) {
    testsupport::SimBoard sim;
    HolderProcess holder;
    ASSERT_TRUE(holder.opened());
    ASSERT_TRUE(holder.readWorked());
    ASSERT_EQ(sim.board().log().size(), 1u);

    StdoutCapture out;
    EXPECT_EQ(Pyxa_OpenUsbDevice(), 1);
    EXPECT_EQ(Pyxa_GetLastError(), EBUSY);
    const std::string path = sim.socketPath();
    EXPECT_EQ(out.text(), "Attempting to open " + path + "\n" + busyLine(path) + "FAILED to open " +
                              path + "\nFailed to open (" + path + ") = " + std::to_string(EBUSY));
    EXPECT_EQ(pokeOpenBoard(), 1);
    EXPECT_EQ(sim.board().log().size(), 1u) << "the refused process reached the board";

    EXPECT_EQ(holder.release(), 0);
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    EXPECT_EQ(Pyxa_GetLastError(), 0);
    EXPECT_EQ(pokeOpenBoard(), 0);
    Pyxa_CloseUsbDevice();
}

// Runs body in a forked child; true when it returned true there.
bool InForkedChild(bool (*body)()) {
    const pid_t child = fork();
    if (child == 0)
        _exit(body() ? 0 : 1);
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A forked child shares the parent's descriptors, not its board: it finds no device open and
// sends nothing, and the parent's board stays the parent's alone.
TEST(Exclusive, AForkedChildHasNoBoardAndLeavesTheParentsAlone) {
    testsupport::SimBoard sim;
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    sim.board().clearLog();
    EXPECT_TRUE(InForkedChild([] {
        unsigned char value = 0;
        const bool refused = Pyxa_ReadPort(0, &value) == 1 && Pyxa_GetLastError() == ENOTCONN;
        // Closing in the child closes nothing of the parent's.
        return refused && Pyxa_CloseUsbDevice() == 1;
    }));
    EXPECT_TRUE(sim.board().log().empty()) << "the child reached the board";
    // An open of the child's own finds the board held, by the parent.
    EXPECT_TRUE(
        InForkedChild([] { return Pyxa_OpenUsbDevice() == 1 && Pyxa_GetLastError() == EBUSY; }));
    sim.board().clearLog();
    EXPECT_EQ(pokeOpenBoard(), 0);
    EXPECT_EQ(sim.board().log().size(), 1u);
    Pyxa_CloseUsbDevice();
}

TEST(Exclusive, ProcessThatDiesFreesItsBoard) {
    testsupport::SimBoard sim;
    HolderProcess holder;
    ASSERT_TRUE(holder.opened());
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 1);
    holder.kill();
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    EXPECT_EQ(pokeOpenBoard(), 0);
    Pyxa_CloseUsbDevice();
}

TEST(Exclusive, OtherProcessIsRefusedWhileThisOneHoldsTheBoardAndTakesItAfterClose) {
    testsupport::SimBoard sim;
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    {
        HolderProcess refused;
        EXPECT_FALSE(refused.opened());
        EXPECT_EQ(refused.lastError(), EBUSY);
        EXPECT_NE(refused.trace().find(busyLine(sim.socketPath())), std::string::npos);
    }
    // Released by the close, and by nothing else: a reopen here keeps the board this process's.
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    EXPECT_FALSE(HolderProcess().opened());
    ASSERT_EQ(Pyxa_CloseUsbDevice(), 0);
    HolderProcess taker;
    EXPECT_TRUE(taker.opened());
    EXPECT_TRUE(taker.readWorked());
}

TEST(Exclusive, WalkSkipsTheBoardInUseAndOpensTheNext) {
    testsupport::SimBoard sim; // board.sock
    boardsim::Board second;
    boardsim::Server secondServer(second, sim.directory(), "second");
    ASSERT_TRUE(secondServer.start());

    HolderProcess holder; // takes board.sock, first in name order
    ASSERT_TRUE(holder.opened());
    StdoutCapture out;
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    const std::string first = sim.socketPath(), next = secondServer.socketPath();
    EXPECT_EQ(out.text(), "Attempting to open " + first + "\n" + busyLine(first) +
                              "FAILED to open " + first + "\nAttempting to open " + next +
                              "\nDeviceName = (" + next + ")\n");
    EXPECT_EQ(pokeOpenBoard(), 0);
    EXPECT_EQ(second.log().size(), 1u);
    EXPECT_EQ(sim.board().log().size(), 1u); // the holder's read alone

    // Both in use now: a third process finds none, and says so.
    HolderProcess third;
    EXPECT_FALSE(third.opened());
    EXPECT_EQ(third.lastError(), EBUSY);
    Pyxa_CloseUsbDevice();
}

// Nothing in use, but the last entry tried was stale: the reason given is still the busy board.
TEST(Exclusive, BusyBoardOutranksAStaleEntryTriedAfterIt) {
    testsupport::SimBoard sim;
    std::ofstream(sim.directory() + "/zz-stale.sock") << "not a socket";
    HolderProcess holder;
    ASSERT_TRUE(holder.opened());
    StdoutCapture out;
    EXPECT_EQ(Pyxa_OpenUsbDevice(), 1);
    EXPECT_EQ(Pyxa_GetLastError(), EBUSY);
    // The trace line keeps the last attempt's own error.
    EXPECT_TRUE(out.text().ends_with(") = " + std::to_string(ECONNREFUSED)));
}

// ---- Pyxa_ListDevices and Pyxa_OpenDevice -------------------------------------------------

class Devices : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_other.start());
        std::ofstream(m_sim.directory() + "/0-stale.sock") << "not a socket";
        std::ofstream(m_sim.directory() + "/notes.txt") << "not a board";
    }
    std::string dir() const { return m_sim.directory(); }
    std::string listed() const {
        return dir() + "/0-stale.sock\n" + dir() + "/a-board.sock\n" + dir() + "/board.sock\n";
    }

    testsupport::SimBoard m_sim; // board.sock
    boardsim::Board m_otherBoard;
    boardsim::Server m_other{m_otherBoard, m_sim.directory(), "a-board"};
};

TEST_F(Devices, ListIsTheWalkInItsOrder) {
    char buffer[4096];
    int length = -1;
    ASSERT_EQ(Pyxa_ListDevices(buffer, sizeof buffer, &length), 0);
    EXPECT_EQ(std::string(buffer), listed());
    EXPECT_EQ(length, static_cast<int>(listed().size()));

    // The order the walk tries: the stale entry first, the next one opens.
    StdoutCapture out;
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    EXPECT_NE(out.text().find("DeviceName = (" + dir() + "/a-board.sock)"), std::string::npos);
    Pyxa_CloseUsbDevice();
}

TEST_F(Devices, ListThatDoesNotFitLeavesAnEmptyBufferAndTellsTheSize) {
    const int needed = static_cast<int>(listed().size());
    struct Case {
        int capacity;
        int result;
    };
    // The terminator needs its byte: needed alone is one short.
    for (Case c : {Case{needed + 1, 0}, Case{needed, 1}, Case{1, 1}}) {
        std::vector<char> buffer(static_cast<std::size_t>(needed) + 8, 'x');
        int length = -1;
        EXPECT_EQ(Pyxa_ListDevices(buffer.data(), c.capacity, &length), c.result) << c.capacity;
        EXPECT_EQ(length, needed) << c.capacity;
        EXPECT_EQ(std::string(buffer.data()), c.result == 0 ? listed() : "") << c.capacity;
        EXPECT_EQ(buffer[static_cast<std::size_t>(c.capacity)], 'x') << "wrote past capacity";
    }
    int length = -1;
    EXPECT_EQ(Pyxa_ListDevices(nullptr, 0, &length), 1);
    EXPECT_EQ(length, needed);
}

TEST_F(Devices, OpenDeviceOpensExactlyTheNamedBoard) {
    StdoutCapture out;
    ASSERT_EQ(Pyxa_OpenDevice((dir() + "/board.sock").c_str()), 0);
    EXPECT_EQ(out.text(), "Attempting to open " + dir() + "/board.sock\nDeviceName = (" + dir() +
                              "/board.sock)\n");
    EXPECT_EQ(pokeOpenBoard(), 0);
    EXPECT_EQ(m_sim.board().log().size(), 1u);
    EXPECT_TRUE(m_otherBoard.log().empty());

    // NULL and "" walk as Pyxa_OpenUsbDevice does.
    for (const char* walk : {static_cast<const char*>(nullptr), ""}) {
        ASSERT_EQ(Pyxa_OpenDevice(walk), 0);
        EXPECT_EQ(pokeOpenBoard(), 0);
    }
    EXPECT_EQ(m_otherBoard.log().size(), 2u);
    Pyxa_CloseUsbDevice();
}

struct NamedFailure {
    const char* name;
    std::string (*path)(const std::string& dir);
    int error;
    const char* why; // the extra trace line's text after the path, or null
};

void PrintTo(const NamedFailure& c, std::ostream* os) {
    *os << c.name;
}

class NamedDeviceFails : public testing::TestWithParam<NamedFailure> {};

TEST_P(NamedDeviceFails, WithItsReasonAndTriesNothingElse) {
    testsupport::SimBoard sim;
    bridgetest::TempDir open; // a directory others may write into
    ASSERT_EQ(::chmod(open.path().c_str(), 0777), 0);
    boardsim::Board planted;
    boardsim::Server plantedServer(planted, open.path(), "planted");
    ASSERT_TRUE(plantedServer.start());
    ASSERT_EQ(::chmod(open.path().c_str(), 0777), 0);

    const std::string path =
        GetParam().path(GetParam().error == EACCES ? open.path() : sim.directory());
    StdoutCapture out;
    EXPECT_EQ(Pyxa_OpenDevice(path.c_str()), 1);
    EXPECT_EQ(Pyxa_GetLastError(), GetParam().error);
    std::string expected = "Attempting to open " + path + "\n";
    if (GetParam().why)
        expected += path + " " + GetParam().why + "\n";
    expected += "FAILED to open " + path + "\nFailed to open (" + path +
                ") = " + std::to_string(GetParam().error);
    EXPECT_EQ(out.text(), expected);
    EXPECT_TRUE(sim.board().log().empty());
    EXPECT_TRUE(planted.log().empty());
    EXPECT_EQ(bridgetest::connectionsTo(plantedServer.socketPath()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, NamedDeviceFails,
    testing::Values(NamedFailure{"NoSuchSocket",
                                 [](const std::string& d) { return d + "/none.sock"; }, ENOENT,
                                 nullptr},
                    NamedFailure{"UsbBridgeNotPresent",
                                 [](const std::string&) { return std::string("usb:9-9"); }, ENODEV,
                                 nullptr},
                    NamedFailure{"SocketInADirectoryOthersMayWrite",
                                 [](const std::string& d) { return d + "/planted.sock"; }, EACCES,
                                 "is not in a directory private to this user"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChosenDevice, OpenTriesOnlyTheDeviceTheEnvironmentNames) {
    testsupport::SimBoard sim; // board.sock, second in name order
    boardsim::Board first;
    boardsim::Server firstServer(first, sim.directory(), "a-board");
    ASSERT_TRUE(firstServer.start());
    bridgetest::ScopedEnv chosen("PYXALINK_DEVICE", sim.socketPath());

    char buffer[1024];
    int length;
    ASSERT_EQ(Pyxa_ListDevices(buffer, sizeof buffer, &length), 0);
    EXPECT_EQ(std::string(buffer), sim.socketPath() + "\n");

    StdoutCapture out;
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    EXPECT_EQ(out.text(), "Attempting to open " + sim.socketPath() + "\nDeviceName = (" +
                              sim.socketPath() + ")\n");
    EXPECT_EQ(pokeOpenBoard(), 0);
    EXPECT_EQ(sim.board().log().size(), 1u);
    EXPECT_TRUE(first.log().empty());

    // The chosen board in use: the open fails rather than falling back to another board.
    Pyxa_CloseUsbDevice();
    HolderProcess holder; // inherits the choice
    ASSERT_TRUE(holder.opened());
    EXPECT_EQ(Pyxa_OpenUsbDevice(), 1);
    EXPECT_EQ(Pyxa_GetLastError(), EBUSY);
    EXPECT_EQ(sim.board().log().size(), 2u);
    EXPECT_TRUE(first.log().empty());
}

} // namespace
