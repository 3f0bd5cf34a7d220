// SPDX-License-Identifier: MIT
// PYXALINK_TRACE: one line per request, parsed field by field and held against the board's own
// log of the same requests.
#include "boardsim/board.h"
#include "tests/bridge/bridge_test_support.h"
#include "tests/support/sim/sim_board.h"

#include <pyxalink/pyxalink.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TraceLine {
    long long timeUs;
    unsigned code, value, index, length;
    int status;
    std::string reply; // hex, or "-"
    long long durationUs;
};

// Parses the documented format strictly: a line that does not match is a test failure.
std::vector<TraceLine> parse(const std::string& text) {
    static const std::regex line(
        R"(([0-9]+) 0x([0-9a-f]{2}) 0x([0-9a-f]{4}) 0x([0-9a-f]{4}) ([0-9]+) ([0-9]+) )"
        R"((-|(?:[0-9a-f]{2})+) ([0-9]+))");
    std::vector<TraceLine> lines;
    std::istringstream in(text);
    std::string s;
    while (std::getline(in, s)) {
        std::smatch m;
        if (!std::regex_match(s, m, line)) {
            ADD_FAILURE() << "not a trace line: \"" << s << "\"";
            continue;
        }
        lines.push_back(TraceLine{
            std::stoll(m[1]), static_cast<unsigned>(std::stoul(m[2], nullptr, 16)),
            static_cast<unsigned>(std::stoul(m[3], nullptr, 16)),
            static_cast<unsigned>(std::stoul(m[4], nullptr, 16)),
            static_cast<unsigned>(std::stoul(m[5])), std::stoi(m[6]), m[7], std::stoll(m[8])});
    }
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "the last line is cut";
    return lines;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string s;
    char b[3];
    for (std::uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        s += b;
    }
    return s.empty() ? "-" : s;
}

// A mix of requests: bytes, words, ports, one refused by the board and one that asks nothing.
void someTraffic(boardsim::Board& board) {
    Pyxa_SetI2CDeviceAddress(0xD0, 0x02);
    unsigned char bytes[2];
    unsigned short word;
    EXPECT_EQ(Pyxa_ReadI2C(0x80, 2, bytes), 0);
    EXPECT_EQ(Pyxa_ReadI2CWord(0x82, 1, &word), 0);
    EXPECT_EQ(Pyxa_WritePort(1, 0x5a), 0);
    board.failRequest(1);
    EXPECT_EQ(Pyxa_ReadPort(1, bytes), 1);
    EXPECT_EQ(Pyxa_ReadPort(1, bytes), 0);
    const unsigned short w = 0x1234;
    EXPECT_EQ(Pyxa_WriteI2CWord(0x86, 1, &w), 0);
}

TEST(RequestTrace, OneLinePerRequestMatchingTheBoardsLog) {
    testsupport::SimBoard sim;
    bridgetest::TempDir dir;
    const std::string file = dir.path() + "/trace.txt";
    std::ofstream(file) << ""; // appended to, not replaced
    bridgetest::ScopedEnv trace("PYXALINK_TRACE", file);
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    someTraffic(sim.board());
    Pyxa_CloseUsbDevice();

    const std::vector<boardsim::LogEntry> log = sim.board().log();
    const std::vector<TraceLine> lines = parse(testsupport::ReadFile(file));
    ASSERT_EQ(lines.size(), log.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        const TraceLine& t = lines[i];
        EXPECT_EQ(t.code, log[i].request.code);
        EXPECT_EQ(t.value, log[i].request.value);
        EXPECT_EQ(t.index, log[i].request.index);
        EXPECT_EQ(t.length, log[i].request.length);
        const bool ok = log[i].status == boardsim::Status::Ok;
        EXPECT_EQ(t.status, ok ? 0 : EIO); // the refusal is a missing acknowledge
        EXPECT_EQ(t.reply, ok ? hex(log[i].reply) : "-");
        EXPECT_LT(t.durationUs, 1'000'000);
        if (i > 0) {
            EXPECT_GE(t.timeUs, lines[i - 1].timeUs + lines[i - 1].durationUs);
        }
    }
    // The read-back of the written port carries the byte that was written.
    EXPECT_EQ(lines.at(6).code, 0x96u);
    EXPECT_EQ(lines.at(6).reply, "5a");
}

TEST(RequestTrace, RequestThatNeverReachesTheBoardIsTracedWithItsError) {
    testsupport::SimBoard sim;
    bridgetest::TempDir dir;
    const std::string file = dir.path() + "/trace.txt";
    bridgetest::ScopedEnv trace("PYXALINK_TRACE", file);
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    sim.board().unplug();
    unsigned char value;
    EXPECT_EQ(Pyxa_ReadPort(2, &value), 1);
    const int error = Pyxa_GetLastError();
    Pyxa_CloseUsbDevice();

    const std::vector<TraceLine> lines = parse(testsupport::ReadFile(file));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].code, 0x96u);
    EXPECT_EQ(lines[0].index, 2u);
    EXPECT_NE(lines[0].status, 0);
    EXPECT_EQ(lines[0].status, error);
    EXPECT_EQ(lines[0].reply, "-");
}

// "-" is standard error; unset again, the next open stops tracing.
TEST(RequestTrace, DashIsStandardErrorAndUnsetTurnsItOff) {
    testsupport::SimBoard sim;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    const int savedErr = ::dup(STDERR_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    unsigned char value;
    {
        bridgetest::ScopedEnv trace("PYXALINK_TRACE", "-");
        ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
        Pyxa_ReadPort(3, &value);
    }
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    Pyxa_ReadPort(3, &value);
    Pyxa_CloseUsbDevice();
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedErr);
    ::close(fds[1]);
    std::string text;
    char buffer[1024];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);

    const std::vector<TraceLine> lines = parse(text);
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_EQ(lines[0].code, 0x96u);
    EXPECT_EQ(sim.board().log().size(), 2u);
}

// ---- A reader that stops reading, and files that are not the user's ----------------------------

std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Enough requests to fill any pipe several times over.
constexpr int kFloodRequests = 6000;

// Where the trace goes, with a reader that never reads until the requests are done: a FIFO,
// and standard error as a pipe. Every request must go through at once, the lines that did not
// fit are dropped, and the next line that gets out says how many were.
class StalledReader : public testing::TestWithParam<bool> {};

TEST_P(StalledReader, NeverHoldsARequestAndCountsTheLinesDropped) {
    const bool fifo = GetParam();
    testsupport::SimBoard sim;
    bridgetest::TempDir dir;
    const std::string path = dir.path() + "/trace.fifo";
    int reader = -1;
    int savedErr = -1;
    std::optional<bridgetest::ScopedEnv> trace;
    if (fifo) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        trace.emplace("PYXALINK_TRACE", path);
    } else {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0); // the writing end blocks, as a shell's pipe does
        reader = fds[0];
        ::fcntl(reader, F_SETFL, O_NONBLOCK);
        savedErr = ::dup(STDERR_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[1]);
        trace.emplace("PYXALINK_TRACE", "-");
    }
    ASSERT_GE(reader, 0);
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    // Run where a request that waits for the reader cannot hang the test itself.
    std::atomic<int> done{0};
    std::thread requests([&] {
        unsigned char value;
        for (int i = 0; i < kFloodRequests && Pyxa_ReadPort(0, &value) == 0; ++i)
            ++done;
    });
    const auto start = std::chrono::steady_clock::now();
    while (done < kFloodRequests &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int finished = done;
    // Read from here on, which frees the requests if they were stuck.
    std::string text;
    std::atomic<bool> joined{false};
    std::thread reading([&] {
        while (!joined) {
            text += drain(reader);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    requests.join();
    joined = true;
    reading.join();
    text += drain(reader);
    EXPECT_EQ(finished, kFloodRequests) << "requests waited for the trace's reader";
    unsigned char value;
    ASSERT_EQ(Pyxa_ReadPort(0, &value), 0);
    const std::string last = drain(reader);
    Pyxa_CloseUsbDevice();
    if (savedErr >= 0) {
        ::dup2(savedErr, STDERR_FILENO);
        ::close(savedErr);
    }
    ::close(reader);

    const std::size_t got = parse(text).size();
    EXPECT_LT(got, static_cast<std::size_t>(kFloodRequests)) << "the reader held everything";
    const std::string notice =
        "# " + std::to_string(kFloodRequests - got) + " trace lines dropped\n";
    ASSERT_TRUE(last.starts_with(notice)) << last;
    EXPECT_EQ(parse(last.substr(notice.size())).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Targets, StalledReader, testing::Bool(), [](const auto& info) {
    return info.param ? "Fifo" : "StandardErrorPipe";
});

// A new trace file is the user's alone: it holds the board's register and EEPROM bytes.
TEST(RequestTrace, ANewFileIsReadableByItsOwnerOnly) {
    testsupport::SimBoard sim;
    bridgetest::TempDir dir;
    const std::string file = dir.path() + "/trace.txt";
    const mode_t mask = ::umask(0);
    {
        bridgetest::ScopedEnv trace("PYXALINK_TRACE", file);
        EXPECT_EQ(Pyxa_OpenUsbDevice(), 0);
        unsigned char value;
        EXPECT_EQ(Pyxa_ReadPort(0, &value), 0);
        Pyxa_CloseUsbDevice();
    }
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(testsupport::ReadFile(file).empty());
}

// A trace file reached through a symbolic link (in its last part or in any folder on its way),
// or one another user made, receives nothing, and the program is told why on standard error,
// with the path's control characters escaped.
TEST(RequestTrace, NeverFollowsALinkNorWritesAnotherUsersFile) {
    testsupport::SimBoard sim;
    bridgetest::TempDir dir;
    const std::string target = dir.path() + "/target.txt";
    const std::string link = dir.path() + "/trace.txt";
    std::ofstream(target) << "";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string real = dir.path() + "/real";
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(real.c_str(), (dir.path() + "/linked").c_str()), 0);
    const std::string oddLink = dir.path() + "/tr\x1b]0;owned\x07";
    ASSERT_EQ(::symlink(target.c_str(), oddLink.c_str()), 0);
    struct Case {
        std::string path;
        const char* why;
        std::string shown; // as the message says it; empty: as it is
    };
    std::vector<Case> cases{
        {link, "it is a symbolic link", ""},
        {dir.path() + "/linked/trace.txt", "a folder on its path is a symbolic link", ""},
        {dir.path() + "/linked/../linked/trace.txt", "a folder on its path is a symbolic link", ""},
        {oddLink, "it is a symbolic link", dir.path() + "/tr\\x1b]0;owned\\x07"},
    };
    const std::string foreign = dir.path() + "/foreign.txt";
    if (geteuid() == 0) {
        std::ofstream(foreign) << "";
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        cases.push_back({foreign, "the file belongs to another user", ""});
    } else {
        std::cout << "[ NOTE ] another user's file needs root to be made; that case is skipped\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        const int savedErr = ::dup(STDERR_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        {
            bridgetest::ScopedEnv trace("PYXALINK_TRACE", c.path);
            for (int open = 0; open < 2; ++open) { // said once, not at every open
                EXPECT_EQ(Pyxa_OpenUsbDevice(), 0);
                unsigned char value;
                EXPECT_EQ(Pyxa_ReadPort(0, &value), 0);
                Pyxa_CloseUsbDevice();
            }
        }
        ::dup2(savedErr, STDERR_FILENO);
        ::close(savedErr);
        ::close(fds[1]);
        const std::string said = drain(fds[0]);
        ::close(fds[0]);
        EXPECT_EQ(said, "PYXALINK_TRACE: not tracing to " + (c.shown.empty() ? c.path : c.shown) +
                            ": " + c.why + "\n");
        EXPECT_EQ(testsupport::ReadFile(target), "");
        if (c.path == foreign) {
            EXPECT_EQ(testsupport::ReadFile(foreign), "");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(real + "/trace.txt"));
}

} // namespace
