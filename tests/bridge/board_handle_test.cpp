// SPDX-License-Identifier: MIT
// Board handles: several boards in one process, each its own connection beside the default one,
// one owner per board whoever asks, waiting for a board in use, and the lock files an open
// tidies.
#include "boardsim/board.h"
#include "tests/bridge/bridge_test_support.h"
#include "tests/bridge/request_sequences.h"
#include "tests/support/sim/sim_board.h"

#include <pyxalink/pyxalink.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace requestseq;
using bridgetest::HolderProcess;
using Clock = std::chrono::steady_clock;

struct CloseBoard {
    void operator()(Pyxa_Board* b) const { Pyxa_BoardClose(b); }
};
using Handle = std::unique_ptr<Pyxa_Board, CloseBoard>;

Handle open(const std::string& path, int waitMs = 0) {
    return Handle(Pyxa_BoardOpen(path.c_str(), waitMs));
}

std::vector<Row> rowsOf(const boardsim::Board& board) {
    std::vector<Row> rows;
    for (const boardsim::LogEntry& e : board.log())
        rows.push_back({e.request.code, e.request.value, e.request.index, e.request.length});
    return rows;
}

std::string devicePath(Pyxa_Board* b) {
    char path[512];
    return Pyxa_BoardGetDevicePath(b, path, sizeof path) == 0 ? path : "";
}

// Two boards in one process, each addressed on its own: each board sees only its handle's
// requests, the same rows the default connection sends for the same calls, and the default
// connection stays closed.
TEST(BoardHandle, TwoBoardsEachGetOnlyTheirOwnRequests) {
    boardsim::BoardOptions strapped;
    strapped.addressStraps = 2;
    testsupport::SimBoard first;
    testsupport::SimBoard second(strapped);
    bridgetest::StdoutCapture out;
    Handle a = open(first.socketPath());
    Handle b = open(second.socketPath());
    const std::string lines = out.text();
    ASSERT_TRUE(a && b) << lines;
    EXPECT_NE(lines.find("DeviceName = (" + second.socketPath() + ")\n"), std::string::npos);
    EXPECT_EQ(devicePath(a.get()), first.socketPath());
    EXPECT_EQ(devicePath(b.get()), second.socketPath());

    ASSERT_EQ(Pyxa_BoardSetI2CDeviceAddress(a.get(), 0xD0, 0x82), 0);
    ASSERT_EQ(Pyxa_BoardSetI2CDeviceAddress(b.get(), 0xD2, 0x02), 0);
    unsigned char bytes[2];
    unsigned short word = 0x1234;
    unsigned char port = 0;
    EXPECT_EQ(Pyxa_BoardReadI2C(a.get(), 0x80, 2, bytes), 0);
    EXPECT_EQ(Pyxa_BoardWriteI2CWord(b.get(), 0x81, 1, &word), 0);
    EXPECT_EQ(Pyxa_BoardReadPort(b.get(), 3, &port), 0);
    EXPECT_EQ(port >> 6, 2);

    EXPECT_EQ(rowsOf(first.board()),
              (std::vector<Row>{{0x92, 0xD082, 0x80, 1}, {0x92, 0xD082, 0x81, 1}}));
    EXPECT_EQ(rowsOf(second.board()),
              (std::vector<Row>{{0x9A, 0xD202, 0, 0}, {0x99, 0x1234, 0x81, 0}, {0x96, 0, 3, 1}}));
    char path[512];
    EXPECT_EQ(Pyxa_GetDevicePath(path, sizeof path), 1);
    EXPECT_EQ(Pyxa_GetLastError(), ENOTCONN);
}

// The last error is the handle's: a failure on one board leaves the other's as it was, and a
// NULL handle fails without touching anything.
TEST(BoardHandle, LastErrorBelongsToItsHandle) {
    testsupport::SimBoard first;
    testsupport::SimBoard second;
    Handle a = open(first.socketPath());
    Handle b = open(second.socketPath());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Pyxa_BoardGetLastError(a.get()), 0);
    first.board().failRequest(1);
    Pyxa_BoardSetI2CDeviceAddress(a.get(), 0xD0, 0x82);
    unsigned char byte;
    EXPECT_EQ(Pyxa_BoardReadI2C(a.get(), 0x80, 1, &byte), 1);
    EXPECT_EQ(Pyxa_BoardGetLastError(a.get()), EIO);
    EXPECT_EQ(Pyxa_BoardGetLastError(b.get()), 0);
    EXPECT_EQ(Pyxa_BoardReadPort(b.get(), 0, &byte), 0);

    EXPECT_EQ(Pyxa_BoardReadPort(nullptr, 0, &byte), 1);
    EXPECT_EQ(Pyxa_GetLastError(), EINVAL);
    EXPECT_EQ(Pyxa_BoardClose(nullptr), 1);
}

// One owner per board: a second handle of the same process, the default connection, another
// name for the socket and another process are all refused while a handle holds it; once it is
// closed the next one gets it.
TEST(BoardHandle, OneOwnerPerBoardAlsoWithinOneProcess) {
    testsupport::SimBoard sim;
    const std::string alias = sim.directory() + "/alias.sock";
    ASSERT_EQ(::symlink(sim.socketPath().c_str(), alias.c_str()), 0);
    Handle a = open(sim.socketPath());
    ASSERT_TRUE(a);

    bridgetest::StdoutCapture out;
    EXPECT_FALSE(open(sim.socketPath()));
    EXPECT_EQ(Pyxa_GetLastError(), EBUSY);
    EXPECT_FALSE(open(alias));
    EXPECT_EQ(Pyxa_GetLastError(), EBUSY);
    EXPECT_EQ(Pyxa_OpenDevice(sim.socketPath().c_str()), 1);
    EXPECT_EQ(Pyxa_GetLastError(), EBUSY);
    out.text();
    HolderProcess other(sim.socketPath());
    EXPECT_FALSE(other.opened());
    EXPECT_EQ(other.lastError(), EBUSY);
    EXPECT_TRUE(sim.board().log().empty()) << "a refused open reached the board";

    a.reset();
    Handle b = open(alias);
    ASSERT_TRUE(b);
    unsigned char byte;
    EXPECT_EQ(Pyxa_BoardReadPort(b.get(), 0, &byte), 0);
}

// Four threads, four boards: every read of every thread answered by its own board, all at once.
TEST(BoardHandle, ThreadsOnSeveralBoardsRunSideBySide) {
    constexpr int kBoards = 4;
    constexpr int kReads = 200;
    std::vector<std::unique_ptr<testsupport::SimBoard>> sims;
    std::vector<Handle> handles;
    for (int i = 0; i < kBoards; ++i) {
        boardsim::BoardOptions options;
        options.addressStraps = i;
        sims.push_back(std::make_unique<testsupport::SimBoard>(options));
        handles.push_back(open(sims.back()->socketPath()));
        ASSERT_TRUE(handles.back());
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kBoards; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < kReads; ++n) {
                unsigned char port = 0;
                if (Pyxa_BoardReadPort(handles[i].get(), 3, &port) != 0 || port >> 6 != i)
                    ++wrong;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
    for (const auto& sim : sims)
        EXPECT_EQ(sim->board().log().size(), std::size_t{kReads});
}

// A wait ends as soon as the holder lets go, with the board; one that runs out names the board
// in use as an open without a wait does, and took about as long as it was given.
TEST(BoardHandle, WaitTakesTheBoardWhenItsHolderLetsGo) {
    testsupport::SimBoard sim;
    {
        HolderProcess holder(sim.socketPath());
        ASSERT_TRUE(holder.opened());
        const auto start = Clock::now();
        bridgetest::StdoutCapture out;
        EXPECT_FALSE(open(sim.socketPath(), 300));
        const std::string lines = out.text();
        EXPECT_EQ(Pyxa_GetLastError(), EBUSY);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
        EXPECT_NE(lines.find(" is held by process " + std::to_string(holder.pid())),
                  std::string::npos)
            << lines;

        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            holder.release();
        });
        Handle b = open(sim.socketPath(), 10000);
        release.join();
        ASSERT_TRUE(b);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
        unsigned char byte;
        EXPECT_EQ(Pyxa_BoardReadPort(b.get(), 0, &byte), 0);
    }
}

// Waiters take the board in the order they asked: each of three threads, started one after
// the other while the board is held, gets it only after the one before has closed it.
TEST(BoardHandle, WaitersTakeTheBoardInTurn) {
    testsupport::SimBoard sim;
    Handle first = open(sim.socketPath());
    ASSERT_TRUE(first);
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&, i] {
            Handle h = open(sim.socketPath(), 20000);
            const std::lock_guard lock(mutex);
            order.push_back(h ? i : -1);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    first.reset();
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// Identity lock files of holders killed outright are removed by the next open; one a live
// process holds, and one of a socket that is there, stay.
TEST(BoardHandle, OpenRemovesStaleIdentityLocksOnly) {
    testsupport::SimBoard sim;
    namespace fs = std::filesystem;
    const fs::path dir = sim.directory();
    {
        HolderProcess killed(sim.socketPath());
        ASSERT_TRUE(killed.opened());
        killed.kill();
    }
    auto identityLocks = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().starts_with(".board-"))
                names.push_back(e.path().filename().string());
        return names;
    };
    ASSERT_EQ(identityLocks().size(), 1u) << "the killed holder's lock is the one of the socket";
    const std::string stale = (dir / ".board-1-2.lock").string();
    const std::string held = (dir / ".board-1-3.lock").string();
    ::close(::open(stale.c_str(), O_CREAT | O_RDWR, 0600));
    const int heldFd = ::open(held.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_EQ(::flock(heldFd, LOCK_EX), 0);

    Handle h = open(sim.socketPath());
    ASSERT_TRUE(h);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(held));
    EXPECT_EQ(identityLocks().size(), 2u);
    ::close(heldFd);
    h.reset();
    EXPECT_EQ(identityLocks().size(), 1u);
}

// A forked child finds the parent's handle without its board: nothing of it reaches the board,
// and the parent's handle works on.
TEST(BoardHandle, AForkedChildCannotUseTheParentsHandle) {
    testsupport::SimBoard sim;
    Handle h = open(sim.socketPath());
    ASSERT_TRUE(h);
    const pid_t child = fork();
    if (child == 0) {
        unsigned char byte;
        const bool refused = Pyxa_BoardReadPort(h.get(), 0, &byte) == 1 &&
                             Pyxa_BoardGetLastError(h.get()) == ENOTCONN;
        static_cast<void>(h.release());
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(sim.board().log().empty());
    unsigned char byte;
    EXPECT_EQ(Pyxa_BoardReadPort(h.get(), 0, &byte), 0);
}

} // namespace
