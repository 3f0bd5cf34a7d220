// SPDX-License-Identifier: MIT
// Which board an open finds, in which order it tries them, which directories it refuses, and
// the trace lines it writes on the way.
#include "boardsim/board.h"
#include "boardsim/server.h"
#include "tests/bridge/bridge_test_support.h"
#include "tests/support/sim/sim_board.h"

#include <pyxalink/pyxalink.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using bridgetest::StdoutCapture;

void touch(const std::string& path) {
    std::ofstream(path) << "not a socket";
}

// A request that reaches whichever board is open, to tell boards apart by their logs.
void pokeOpenBoard() {
    unsigned char value;
    Pyxa_ReadPort(0, &value);
}

TEST(Discovery, TriesSocketsInNameOrderAndTracesEachAttempt) {
    testsupport::SimBoard sim; // DIR/board.sock
    const std::string dir = sim.directory();
    boardsim::Board second;
    boardsim::Server secondServer(second, dir, "a-board"); // sorts before board.sock
    ASSERT_TRUE(secondServer.start());
    touch(dir + "/0-stale.sock"); // first in order, does not open
    touch(dir + "/notes.txt");
    touch(dir + "/zz.sock.old");

    StdoutCapture out;
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    EXPECT_EQ(out.text(), "Attempting to open " + dir + "/0-stale.sock\n" + "FAILED to open " +
                              dir + "/0-stale.sock\n" + "Attempting to open " + dir +
                              "/a-board.sock\n" + "DeviceName = (" + dir + "/a-board.sock)\n");
    pokeOpenBoard();
    EXPECT_EQ(second.log().size(), 1u);
    EXPECT_TRUE(sim.board().log().empty());
    Pyxa_CloseUsbDevice();
}

// A caller's handler gets each piece of text standard output would have got, and standard output
// nothing; a long path is passed whole; NULL brings the default back.
TEST(Discovery, LogHandlerReceivesTheOpenLinesInsteadOfStandardOutput) {
    testsupport::SimBoard sim;
    const std::string dir = sim.directory();
    const std::string stale = dir + "/0-stale.sock";
    touch(stale);
    struct Seen {
        std::vector<std::string> pieces;
    } seen;
    const Pyxa_LogHandler collect = [](const char* text, void* context) {
        static_cast<Seen*>(context)->pieces.emplace_back(text);
    };
    {
        StdoutCapture out;
        ASSERT_EQ(Pyxa_SetLogHandler(collect, &seen), 0);
        ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
        Pyxa_SetLogHandler(nullptr, nullptr);
        EXPECT_EQ(out.text(), "");
    }
    const std::vector<std::string> expected = {
        "Attempting to open " + stale + "\n", "FAILED to open " + stale + "\n",
        "Attempting to open " + dir + "/board.sock\n", "DeviceName = (" + dir + "/board.sock)\n"};
    EXPECT_EQ(seen.pieces, expected);

    // Too long to be tried, and longer than any path that is: still named whole.
    const std::string longPath = dir + "/" + std::string(700, 'x') + ".sock";
    seen.pieces.clear();
    Pyxa_SetLogHandler(collect, &seen);
    EXPECT_EQ(Pyxa_OpenDevice(longPath.c_str()), 1);
    Pyxa_SetLogHandler(nullptr, nullptr);
    EXPECT_NE(
        std::find(seen.pieces.begin(), seen.pieces.end(), "FAILED to open " + longPath + "\n"),
        seen.pieces.end());

    sim.board().unplug();
    StdoutCapture out;
    EXPECT_EQ(Pyxa_OpenUsbDevice(), 1);
    EXPECT_NE(out.text().find("FAILED to open " + stale + "\n"), std::string::npos);
}

TEST(Discovery, FindsABoardThatAppearsAfterAFailedOpen) {
    bridgetest::TempDir dir;
    bridgetest::ScopedEnv env("PYXALINK_DEVICE_DIR", dir.path());
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 1);
    boardsim::Board board;
    boardsim::Server server(board, dir.path());
    ASSERT_TRUE(server.start());
    EXPECT_EQ(Pyxa_OpenUsbDevice(), 0);
    Pyxa_CloseUsbDevice();
}

TEST(Discovery, FailedOpenTracesLastPathAndErrorWithoutLineEnd) {
    testsupport::SimBoard sim;
    const std::string stale = sim.directory() + "/0-stale.sock";
    touch(stale);
    sim.board().unplug(); // only the stale entry is left

    StdoutCapture out;
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 1);
    EXPECT_EQ(out.text(), "Attempting to open " + stale + "\nFAILED to open " + stale +
                              "\nFailed to open (" + stale + ") = " + std::to_string(ECONNREFUSED));
}

TEST(Discovery, UsesRuntimeDirectoryWhenNoDeviceDirectoryIsSet) {
    bridgetest::TempDir runtime;
    bridgetest::ScopedEnv deviceDir("PYXALINK_DEVICE_DIR", std::nullopt);
    bridgetest::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path());
    boardsim::Board board;
    boardsim::Server server(board, runtime.path() + "/pyxalink");
    ASSERT_TRUE(server.start());
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    pokeOpenBoard();
    EXPECT_EQ(board.log().size(), 1u);
    Pyxa_CloseUsbDevice();
}

// Another user must not be able to plant a board: a directory that others may write into, or
// that someone else owns, is not looked at.
struct UntrustedCase {
    const char* name;
    mode_t mode;
    bool otherOwner;
};

void PrintTo(const UntrustedCase& c, std::ostream* os) {
    *os << c.name;
}

class UntrustedDirectory : public testing::TestWithParam<UntrustedCase> {};

TEST_P(UntrustedDirectory, IsIgnored) {
    testsupport::SimBoard sim;
    const std::string& dir = sim.directory();
    if (GetParam().otherOwner) {
        if (geteuid() != 0)
            GTEST_SKIP() << "handing a directory to another user needs root";
        ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0); // nobody
    }
    ASSERT_EQ(::chmod(dir.c_str(), GetParam().mode), 0);

    StdoutCapture out;
    EXPECT_EQ(Pyxa_OpenUsbDevice(), 1);
    const std::string text = out.text();
    EXPECT_EQ(text.find("Attempting"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(") = " + std::to_string(ENODEV))) << text;

    // The same directory made private again is used.
    ASSERT_EQ(::chown(dir.c_str(), geteuid(), getegid()), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    EXPECT_EQ(Pyxa_OpenUsbDevice(), 0);
    Pyxa_CloseUsbDevice();
}

INSTANTIATE_TEST_SUITE_P(Permissions, UntrustedDirectory,
                         testing::Values(UntrustedCase{"GroupWritable", 0770, false},
                                         UntrustedCase{"WorldWritable", 0703, false},
                                         UntrustedCase{"OwnedByAnotherUser", 0700, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A directory nested deep enough that its paths reach a given length.
std::string deepDirectory(const std::string& base, std::size_t length) {
    std::string path = base;
    while (path.size() + 201 < length)
        path += "/" + std::string(200, 'd');
    path += "/" + std::string(length - path.size() - 1, 'e');
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), 0700);
    return path;
}

TEST(Discovery, PathTooLongForTheSocketAddressIsTriedAndFails) {
    bridgetest::TempDir base;
    const std::string dir = deepDirectory(base.path(), 200);
    bridgetest::ScopedEnv env("PYXALINK_DEVICE_DIR", dir);
    touch(dir + "/x.sock");

    StdoutCapture out;
    EXPECT_EQ(Pyxa_OpenUsbDevice(), 1);
    const std::string path = dir + "/x.sock";
    EXPECT_EQ(out.text(), "Attempting to open " + path + "\nFAILED to open " + path +
                              "\nFailed to open (" + path + ") = " + std::to_string(ENAMETOOLONG));
}

// The current device path holds 511 characters and its end; a longer one is reported but never
// copied, so it cannot overrun.
TEST(Discovery, PathBeyondTheDevicePathCapacityIsNotTried) {
    bridgetest::TempDir base;
    const std::string dir = deepDirectory(base.path(), 600);
    bridgetest::ScopedEnv env("PYXALINK_DEVICE_DIR", dir);
    const std::string path = dir + "/x.sock";
    touch(path);

    StdoutCapture out;
    EXPECT_EQ(Pyxa_OpenUsbDevice(), 1);
    const std::string text = out.text();
    EXPECT_TRUE(text.starts_with("FAILED to open " + path + "\nFailed to open (")) << text;
    EXPECT_TRUE(text.ends_with(") = " + std::to_string(ENAMETOOLONG))) << text;
    EXPECT_EQ(text.find(path + ")"), std::string::npos) << "the long path became the current one";
}

} // namespace
