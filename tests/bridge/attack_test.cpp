// SPDX-License-Identifier: MIT
// The library attacked from outside: hostile socket peers written from the frame alone, stuck
// sockets by the hundred, another user's board behind a flipped symlink, and two threads on one
// connection racing a close.
#include "boardsim/board.h"
#include "boardsim/server.h"
#include "tests/bridge/bridge_test_support.h"
#include "tests/support/sim/sim_board.h"
#include "tests/support/stuck_socket.h"

#include <pyxalink/pyxalink.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using bridgetest::Frame;
using bridgetest::FramePeer;
using bridgetest::StdoutCapture;
using Clock = std::chrono::steady_clock;

long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// ---- A reply nobody asked for ---------------------------------------------------------------

struct StrayCase {
    const char* name;
    std::vector<std::uint8_t> stray; // sent right after the first reply, a byte every 30 ms
};

void PrintTo(const StrayCase& c, std::ostream* os) {
    *os << c.name;
}

class StrayReply : public testing::TestWithParam<StrayCase> {};

// The peer answers the first request correctly and then sends more; the next request must fail
// rather than be answered by what was on the wire before it was sent.
TEST_P(StrayReply, DropsTheConnectionInsteadOfAnsweringTheNextRequest) {
    bridgetest::TempDir dir;
    bridgetest::ScopedEnv env("PYXALINK_DEVICE_DIR", dir.path());
    std::atomic<int> answered{0};
    FramePeer peer(
        dir.path() + "/board.sock",
        [&](const Frame& f) {
            std::vector<std::uint8_t> reply = bridgetest::okReply(f, 0x11);
            if (answered++ == 0)
                reply.insert(reply.end(), GetParam().stray.begin(), GetParam().stray.end());
            return std::optional(reply);
        },
        std::chrono::milliseconds(30));
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    unsigned char value = 0;
    ASSERT_EQ(Pyxa_ReadPort(0, &value), 0);
    EXPECT_EQ(value, 0x11);
    std::this_thread::sleep_for(std::chrono::milliseconds(30 * (GetParam().stray.size() + 2)));

    value = 0x55;
    EXPECT_EQ(Pyxa_ReadPort(0, &value), 1) << "answered with " << int{value};
    EXPECT_EQ(value, 0x55);
    EXPECT_EQ(Pyxa_GetLastError(), EPROTO);
    EXPECT_EQ(peer.frames().size(), 1u) << "the request went out on a stream out of step";
    EXPECT_EQ(Pyxa_ReadPort(0, &value), 1) << "the connection was kept";

    // A fresh open is in step again.
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    EXPECT_EQ(Pyxa_ReadPort(0, &value), 0);
    EXPECT_EQ(value, 0x11);
    Pyxa_CloseUsbDevice();
}

INSTANTIATE_TEST_SUITE_P(Peers, StrayReply,
                         testing::Values(StrayCase{"SecondWholeReply", {0x00, 0x22}},
                                         StrayCase{"LoneStatusByte", {0x01}},
                                         StrayCase{"HalfAReply", {0x00}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A copy of an answer in flight with the next request ---------------------------------------

std::atomic<bool> g_holdClient{false};
std::atomic<bool> g_clientHeld{false};

extern "C" void holdClient(int) {
    g_clientHeld = true;
    while (g_holdClient)
        sched_yield();
}

// Sends one answer as its own message: one carrying a descriptor is never merged by the kernel
// with the bytes behind it, so a read ends with it even when more is already waiting.
void sendAlone(int fd, std::vector<std::uint8_t> bytes) {
    iovec data{bytes.data(), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* attached = CMSG_FIRSTHDR(&message);
    attached->cmsg_level = SOL_SOCKET;
    attached->cmsg_type = SCM_RIGHTS;
    attached->cmsg_len = CMSG_LEN(sizeof(int));
    const int passed = STDIN_FILENO;
    std::memcpy(CMSG_DATA(attached), &passed, sizeof passed);
    (void)!::sendmsg(fd, &message, MSG_NOSIGNAL);
}

// A board that answers the last register read first with a copy of the answer before it and
// then with the true one: the copy must not pass for R7's value (R7 reading what R6 holds).
// The library is held inside the request until both are there, so that the true answer is
// behind the copy when the library looks.
TEST(DuplicateAnswer, WithTheTrueAnswerBehindItFailsTheRequest) {
    bridgetest::TempDir dir;
    bridgetest::ScopedEnv env("PYXALINK_DEVICE_DIR", dir.path());
    struct sigaction action {};
    action.sa_handler = holdClient;
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    const pthread_t client = pthread_self();

    const std::string path = dir.path() + "/board.sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::thread board([&] {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        Frame frame;
        while (::recv(fd, frame.data(), frame.size(), MSG_WAITALL) == 8) {
            const std::uint8_t subaddress = frame[4];
            if (subaddress != 0x87) {
                (void)!::send(fd, std::vector<std::uint8_t>{0x00, subaddress}.data(), 2, 0);
                continue;
            }
            g_holdClient = true;
            ::pthread_kill(client, SIGUSR1);
            while (!g_clientHeld)
                sched_yield();
            sendAlone(fd, {0x00, 0x86});
            (void)!::send(fd, std::vector<std::uint8_t>{0x00, 0x87}.data(), 2, 0);
            g_holdClient = false;
        }
        ::close(fd);
    });

    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    unsigned char registers[8] = {};
    const int result = Pyxa_ReadI2C(0x80, 8, registers);
    EXPECT_EQ(result, 1) << "R7 read as " << int{registers[7]};
    EXPECT_EQ(Pyxa_GetLastError(), EPROTO);
    EXPECT_EQ(Pyxa_ReadI2C(0x80, 1, registers), 1) << "the connection out of step was kept";
    Pyxa_CloseUsbDevice();
    board.join();
    ::close(listener);
    sigaction(SIGUSR1, &previous, nullptr);
}

// ---- One duplicate answer from a slow peer ---------------------------------------------------

// A peer that reads every frame as it comes and answers each one `latency` after it arrived,
// with the frame's number as the port's value; the answer to frame `duplicated` is sent twice,
// the copy half the latency behind it. Before the copy, every answer arrives while the library
// is waiting for it, so only the copy can put the stream out of step; after it, answers leave
// evenly spaced, so that no two come together by chance.
class LatePeer {
public:
    LatePeer(const std::string& path, int duplicated, std::chrono::milliseconds latency)
        : m_duplicated(duplicated), m_latency(latency) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 1) != 0)
            ADD_FAILURE() << "cannot listen on " << path;
        m_reader = std::thread([this] { read(); });
        m_writer = std::thread([this] { write(); });
    }
    ~LatePeer() {
        ::shutdown(m_listen, SHUT_RDWR);
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
        m_reader.join();
        m_writer.join();
        ::close(m_listen);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LatePeer(const LatePeer&) = delete;
    LatePeer& operator=(const LatePeer&) = delete;

private:
    void read() {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_fd = fd;
        }
        Frame frame;
        while (fd >= 0 && ::recv(fd, frame.data(), frame.size(), MSG_WAITALL) == 8) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_due.push_back(Clock::now() + m_latency);
            m_wake.notify_one();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
        m_wake.notify_one();
    }
    void write() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (int number = 1;; ++number) {
            m_wake.wait(lock, [this] { return m_done || !m_due.empty(); });
            if (m_due.empty())
                return;
            const Clock::time_point due = m_due.front();
            m_due.erase(m_due.begin());
            lock.unlock();
            std::this_thread::sleep_until(due);
            const std::uint8_t answer[2] = {0x00, static_cast<std::uint8_t>(number)};
            (void)!::send(m_fd, answer, sizeof answer, MSG_NOSIGNAL);
            if (number == m_duplicated) {
                std::this_thread::sleep_for(m_latency / 2);
                (void)!::send(m_fd, answer, sizeof answer, MSG_NOSIGNAL);
            }
            lock.lock();
        }
    }

    int m_duplicated;
    std::chrono::milliseconds m_latency;
    int m_listen = -1;
    int m_fd = -1;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Clock::time_point> m_due;
    bool m_done = false;
    std::thread m_reader;
    std::thread m_writer;
};

// Requests back to back, as a download or a loop sends them: answers stay right up to the copy,
// and the stream one answer behind is found within the library's bound of 128 requests,
// although no request is ever sent after a pause.
TEST(DuplicateAnswer, FromASlowPeerIsFoundWithoutAPause) {
    bridgetest::TempDir dir;
    bridgetest::ScopedEnv env("PYXALINK_DEVICE_DIR", dir.path());
    constexpr int kCopied = 3;
    LatePeer peer(dir.path() + "/board.sock", kCopied, std::chrono::milliseconds(10));
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    int failedAt = 0;
    for (int number = 1; number <= 300 && failedAt == 0; ++number) {
        unsigned char value = 0;
        if (Pyxa_ReadPort(0, &value) != 0) {
            failedAt = number;
            EXPECT_EQ(Pyxa_GetLastError(), EPROTO);
        } else if (number <= kCopied) {
            EXPECT_EQ(value, number);
        }
    }
    EXPECT_GT(failedAt, kCopied);
    EXPECT_LE(failedAt, kCopied + 128 + 1) << "the stream out of step went unnoticed";
    unsigned char value = 0;
    EXPECT_EQ(Pyxa_ReadPort(0, &value), 1) << "the connection out of step was kept";
    Pyxa_CloseUsbDevice();
}

// ---- Sockets that cannot take a connection ----------------------------------------------------

using testsupport::StuckSocket;

TEST(StuckSockets, ThreeHundredAreSkippedAtOnceAndTheBoardAfterThemIsFound) {
    testsupport::SimBoard sim; // board.sock sorts after the numbered ones
    std::vector<std::unique_ptr<StuckSocket>> stuck;
    for (int i = 0; i < 300; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/%03d-stuck.sock", i);
        stuck.push_back(std::make_unique<StuckSocket>(sim.directory() + name));
    }

    StdoutCapture out;
    const auto start = Clock::now();
    const int opened = Pyxa_OpenUsbDevice();
    const long long spent = millisecondsSince(start);
    const std::string text = out.text();
    RecordProperty("open_ms", static_cast<int>(spent));
    ASSERT_EQ(opened, 0);
    EXPECT_LE(spent, 1500);
    EXPECT_TRUE(text.ends_with("DeviceName = (" + sim.socketPath() + ")\n"));
    unsigned char value;
    EXPECT_EQ(Pyxa_ReadPort(0, &value), 0);
    EXPECT_EQ(sim.board().log().size(), 1u);

    // Only stuck sockets: the open fails just as quickly, with the reason of the last one.
    sim.board().unplug();
    const auto again = Clock::now();
    EXPECT_EQ(Pyxa_OpenUsbDevice(), 1);
    EXPECT_LE(millisecondsSince(again), 1500);
    EXPECT_EQ(Pyxa_GetLastError(), EAGAIN);
}

TEST(StuckSockets, ADirectoryBeyondTheListsBoundSaysItWasCut) {
    bridgetest::TempDir dir;
    bridgetest::ScopedEnv env("PYXALINK_DEVICE_DIR", dir.path());
    for (int i = 0; i < 4100; ++i)
        std::ofstream(dir.path() + "/" + std::to_string(10000 + i) + ".sock") << "";
    StdoutCapture out;
    EXPECT_EQ(Pyxa_OpenUsbDevice(), 1);
    const std::string text = out.text();
    EXPECT_NE(text.find("FAILED to open " + dir.path() + "/14095.sock\n" +
                        "Device list cut after 4096 entries\nFailed to open ("),
              std::string::npos)
        << text.substr(text.size() > 300 ? text.size() - 300 : 0);
}

// ---- Another user's board ---------------------------------------------------------------------

constexpr uid_t kOtherUser = 65534; // nobody

// A board of another user: a process running as that user, listening in a directory of its
// own and answering every request with 0xEE.
class OtherUsersBoard {
public:
    explicit OtherUsersBoard(const std::string& dir) : m_socket(dir + "/board.sock") {
        ::mkdir(dir.c_str(), 0755);
        int ready[2];
        if (::chown(dir.c_str(), kOtherUser, kOtherUser) != 0 || ::pipe(ready) != 0)
            return;
        std::fflush(stdout);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
                ::_exit(1);
            ::umask(0);
            FramePeer peer(m_socket, [](const Frame& f) {
                return std::optional(bridgetest::okReply(f, 0xEE));
            });
            ::chmod(m_socket.c_str(), 0777);
            (void)!::write(ready[1], "r", 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char c;
        if (::read(ready[0], &c, 1) != 1)
            ADD_FAILURE() << "the other user's board did not start";
        ::close(ready[0]);
    }
    ~OtherUsersBoard() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    OtherUsersBoard(const OtherUsersBoard&) = delete;
    OtherUsersBoard& operator=(const OtherUsersBoard&) = delete;
    const std::string& socket() const { return m_socket; }

private:
    std::string m_socket;
    pid_t m_pid = -1;
};

// Points `link` at `target` in one step, as an attacker racing the check would.
void flipSymlink(const std::string& link, const std::string& target) {
    const std::string next = link + ".next";
    ::unlink(next.c_str());
    if (::symlink(target.c_str(), next.c_str()) == 0)
        ::rename(next.c_str(), link.c_str());
}

TEST(OtherUser, BoardReachedThroughAFlippingSymlinkIsNeverUsed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "running a board as another user needs root";
    bridgetest::TempDir base;
    ASSERT_EQ(::chmod(base.path().c_str(), 0711), 0); // the other user reaches its own folder
    OtherUsersBoard other(base.path() + "/other");
    boardsim::Board own;
    boardsim::Server ownServer(own, base.path() + "/own");
    ASSERT_TRUE(ownServer.start());
    own.setPortInputs(1, 0x42);

    // The trusted directory holds only a symlink, flipped between our board and theirs.
    const std::string dir = base.path() + "/devices";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    bridgetest::ScopedEnv env("PYXALINK_DEVICE_DIR", dir);
    const std::string link = dir + "/board.sock";

    // Pointing at theirs: refused, and the trace says why.
    flipSymlink(link, other.socket());
    {
        StdoutCapture out;
        EXPECT_EQ(Pyxa_OpenUsbDevice(), 1);
        EXPECT_EQ(Pyxa_GetLastError(), EPERM);
        EXPECT_NE(out.text().find(link + " is served by another user\nFAILED to open " + link),
                  std::string::npos);
    }

    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        for (bool theirs = false; !stop; theirs = !theirs)
            flipSymlink(link, theirs ? other.socket() : ownServer.socketPath());
    });
    int opened = 0, refused = 0, wrong = 0;
    {
        StdoutCapture quiet;
        for (int i = 0; i < 500; ++i) {
            if (Pyxa_OpenUsbDevice() != 0) {
                refused += Pyxa_GetLastError() == EPERM;
                continue;
            }
            ++opened;
            unsigned char value = 0;
            if (Pyxa_ReadPort(1, &value) != 0 || value != 0x42)
                ++wrong;
        }
    }
    stop = true;
    flipper.join();
    Pyxa_CloseUsbDevice();
    EXPECT_EQ(wrong, 0) << opened << " opens, " << refused << " refused";
    EXPECT_GT(opened, 0);
    RecordProperty("refused", refused);
}

// ---- Threads ----------------------------------------------------------------------------------

// Two threads, each reading its own port: every reply must be the one asked for.
TEST(Threads, TwoThreadsOnOneConnectionEachGetTheirOwnReplies) {
    testsupport::SimBoard sim;
    sim.board().setPortInputs(1, 0x11);
    sim.board().setPortInputs(2, 0x22);
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    std::atomic<int> wrong{0}, failed{0};
    auto reader = [&](int port, unsigned char expected) {
        for (int i = 0; i < 5000; ++i) {
            unsigned char value = 0;
            if (Pyxa_ReadPort(port, &value) != 0)
                ++failed;
            else if (value != expected)
                ++wrong;
        }
    };
    // Multi-request calls too: a word read is a prefix and a read that must stay together.
    auto words = [&] {
        Pyxa_SetI2CDeviceAddress(0xD0, 0x02);
        const std::array<std::uint8_t, 8> r = sim.board().registers();
        const unsigned short expected = static_cast<unsigned short>(r[0] | r[1] << 8);
        for (int i = 0; i < 2000; ++i) {
            unsigned short w = 0;
            if (Pyxa_ReadI2CWord(0x80, 1, &w) != 0)
                ++failed;
            else if (w != expected)
                ++wrong;
        }
    };
    std::thread a(reader, 1, 0x11), b(reader, 2, 0x22), c(words);
    a.join();
    b.join();
    c.join();
    Pyxa_CloseUsbDevice();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(failed, 0);
}

// A close in one thread while the other is inside a transfer waits for it to finish.
TEST(Threads, CloseWaitsForTheTransferInFlight) {
    bridgetest::TempDir dir;
    bridgetest::ScopedEnv env("PYXALINK_DEVICE_DIR", dir.path());
    FramePeer slow(
        dir.path() + "/board.sock",
        [](const Frame& f) { return std::optional(bridgetest::okReply(f, 0x33)); },
        std::chrono::milliseconds(100)); // status, then the byte 100 ms later
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    int result = -1;
    unsigned char value = 0;
    std::thread reader([&] { result = Pyxa_ReadPort(0, &value); });
    while (slow.frames().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The request is on the wire and its reply 100 ms away: a close that did not wait would
    // take the connection from under it.
    EXPECT_EQ(Pyxa_CloseUsbDevice(), 0);
    reader.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(value, 0x33);
    EXPECT_EQ(Pyxa_ReadPort(0, &value), 1) << "the close did not close";
}

// Reads racing closes and reopens: each read fails or gives the right byte, and nothing is
// touched after it is freed (the asan preset runs this too).
TEST(Threads, ReadsRacingCloseAndReopenNeverGiveWrongData) {
    testsupport::SimBoard sim;
    sim.board().setPortInputs(1, 0x5c);
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, good{0};
    std::thread reader([&] {
        while (!stop) {
            unsigned char value = 0;
            if (Pyxa_ReadPort(1, &value) == 0)
                value == 0x5c ? ++good : ++wrong;
        }
    });
    {
        StdoutCapture quiet;
        for (int i = 0; i < 300; ++i) {
            Pyxa_CloseUsbDevice();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            Pyxa_OpenUsbDevice();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    stop = true;
    reader.join();
    Pyxa_CloseUsbDevice();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(good, 0);
}

} // namespace
