// SPDX-License-Identifier: MIT
// The socket server against well-formed and malformed frames, and plugging, from a raw client.
#include "boardsim/board.h"
#include "boardsim/server.h"
#include "tests/boardsim/raw_client.h"
#include "tests/support/sim/sim_board.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using boardsim_test::frame;
using boardsim_test::RawClient;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

mode_t permissions(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// A port read: always answered while plugged.
Bytes ping(RawClient& c) {
    return c.request(0x96, 0, 0, 1);
}

} // namespace

TEST(Server, FrameFieldsAreLittleEndianAndThePaddingIsIgnored) {
    testsupport::SimBoard sim;
    RawClient c(sim.socketPath());
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send(frame(0x92, 0xD082, 0x0087, 1, /*padding=*/0xEE)));
    EXPECT_EQ(c.receive(2), (Bytes{0x00, 0x85}));
    EXPECT_TRUE(c.quiet()) << "exactly the reply length follows the status";
    ASSERT_TRUE(c.send(frame(0x98, 0xD082, 0x0086, 2)));
    EXPECT_EQ(c.receive(3), (Bytes{0x00, 0xF0, 0x85}));

    auto log = sim.board().log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].request.code, 0x92);
    EXPECT_EQ(log[0].request.value, 0xD082);
    EXPECT_EQ(log[0].request.index, 0x0087);
    EXPECT_EQ(log[0].request.length, 1);
}

// What another process gets for a port read: its status byte (or -1 when it got nothing).
int pingFromAnotherProcess(const std::string& socket) {
    int report[2];
    if (::pipe(report) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        RawClient c(socket);
        const Bytes answer = ping(c);
        const char status = answer.empty() ? char(-1) : static_cast<char>(answer[0]);
        (void)!::write(report[1], &status, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    char status = char(-1);
    (void)!::read(report[0], &status, 1);
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    return static_cast<signed char>(status);
}

// One program at a time whatever name it reached the socket by: while the first process served
// has a connection open, every other process is answered "in use" (status 4) and nothing of it
// reaches the board; its connections of its own all count as one.
TEST(Server, AnotherProcessIsAnsweredInUseWhileTheFirstHoldsAConnection) {
    testsupport::SimBoard sim;
    auto first = std::make_unique<RawClient>(sim.socketPath());
    RawClient second(sim.socketPath());
    EXPECT_EQ(ping(*first), (Bytes{0x00, 0x60}));
    EXPECT_EQ(ping(second), (Bytes{0x00, 0x60})) << "the same process";
    EXPECT_EQ(pingFromAnotherProcess(sim.socketPath()), 4);
    EXPECT_EQ(sim.board().log().size(), 2u);
    first.reset();
    EXPECT_EQ(pingFromAnotherProcess(sim.socketPath()), 4) << "one connection is still open";
    second.close();
    std::this_thread::sleep_for(50ms); // the server sees the close
    EXPECT_EQ(pingFromAnotherProcess(sim.socketPath()), 0);
    EXPECT_EQ(sim.board().log().size(), 3u);
}

TEST(Server, FailuresAreOneStatusByteAndTheConnectionGoesOn) {
    testsupport::SimBoard sim;
    sim.board().setChipNack(true);
    RawClient c(sim.socketPath());
    EXPECT_EQ(c.request(0x92, 0xD082, 0x80, 1), Bytes{0x01});
    EXPECT_EQ(c.request(0x94, 0, 0, 1), Bytes{0x02});
    EXPECT_EQ(c.request(0x92, 0xA083, 0, 64), Bytes{0x02}) << "64 is a valid frame, a bad length";
    EXPECT_EQ(c.request(0x99, 0, 0x80, 0), Bytes{0x01});
    EXPECT_EQ(c.request(0x9A, 0xD082, 0, 0), Bytes{0x00});
    EXPECT_TRUE(c.quiet());
    EXPECT_EQ(ping(c), (Bytes{0x00, 0x60}));
}

TEST(Server, PipelinedFramesAreAnsweredInOrder) {
    testsupport::SimBoard sim;
    RawClient c(sim.socketPath());
    Bytes three;
    for (std::uint16_t sub : {0x85, 0x86, 0x87}) {
        auto f = frame(0x92, 0xD082, sub, 1);
        three.insert(three.end(), f.begin(), f.end());
    }
    ASSERT_TRUE(c.send(three));
    EXPECT_EQ(c.receive(6), (Bytes{0x00, 0xFF, 0x00, 0xF0, 0x00, 0x85}));
}

TEST(Server, MalformedOrTruncatedFramesEndOnlyTheirConnection) {
    testsupport::SimBoard sim;
    RawClient other(sim.socketPath());
    ASSERT_EQ(ping(other).size(), 2u);

    {
        RawClient tooLong(sim.socketPath());
        ASSERT_TRUE(tooLong.send(frame(0x92, 0xD082, 0x80, 65)));
        EXPECT_TRUE(tooLong.closedByPeer());
    }
    {
        RawClient huge(sim.socketPath());
        ASSERT_TRUE(huge.send(frame(0x96, 0, 0, 0xFFFF)));
        EXPECT_TRUE(huge.closedByPeer());
    }
    for (std::size_t cut : {1, 5, 7}) {
        RawClient shortFrame(sim.socketPath());
        auto f = frame(0x97, 0x55, 1, 1);
        f.resize(cut);
        ASSERT_TRUE(shortFrame.send(f));
    } // closed mid-frame: the half frame must not be carried out
    EXPECT_EQ(sim.board().port(1), 0x00);
    EXPECT_EQ(sim.board().log().size(), 1u);
    EXPECT_EQ(ping(other).size(), 2u);
}

TEST(Server, StalledHalfFrameDoesNotHoldUpOthers) {
    testsupport::SimBoard sim;
    RawClient stalled(sim.socketPath());
    auto f = frame(0x96, 0, 3, 1);
    ASSERT_TRUE(stalled.send(Bytes(f.begin(), f.begin() + 5)));

    RawClient busy(sim.socketPath());
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(ping(busy), (Bytes{0x00, 0x60})) << i;
    }
    EXPECT_TRUE(stalled.quiet());
    ASSERT_TRUE(stalled.send(Bytes(f.begin() + 5, f.end())));
    EXPECT_EQ(stalled.receive(2), (Bytes{0x00, 0x00}));
}

TEST(Server, ClientsVanishingBeforeTheirReplyDoNotHurtTheServer) {
    testsupport::SimBoard sim;
    for (int i = 0; i < 200; ++i) {
        RawClient gone(sim.socketPath());
        // A reply written to a closed peer raises SIGPIPE unless the server guards against it,
        // and that would end this whole test process.
        ASSERT_TRUE(gone.send(frame(0x98, 0xA083, 0, 2)));
    }
    RawClient c(sim.socketPath());
    EXPECT_EQ(ping(c), (Bytes{0x00, 0x60}));
}

TEST(Server, ServesManyConnectionsAtOnce) {
    testsupport::SimBoard sim;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 40; ++i) {
        clients.push_back(std::make_unique<RawClient>(sim.socketPath()));
        ASSERT_TRUE(clients.back()->connected());
    }
    for (auto& c : clients) {
        ASSERT_TRUE(c->send(frame(0x96, 0, 0, 1)));
    }
    for (auto& c : clients) {
        EXPECT_EQ(c->receive(2), (Bytes{0x00, 0x60}));
    }
}

TEST(Server, UnplugClosesConnectionsAndRemovesTheSocketPlugListensAgain) {
    testsupport::SimBoard sim;
    const std::string path = sim.socketPath();
    RawClient c(path);
    ASSERT_EQ(ping(c).size(), 2u);

    sim.board().unplug();
    EXPECT_FALSE(exists(path)) << "gone as soon as unplug() returns";
    EXPECT_TRUE(c.closedByPeer());
    EXPECT_FALSE(RawClient(path).connected());

    sim.board().plug();
    EXPECT_TRUE(exists(path)) << "back as soon as plug() returns";
    EXPECT_EQ(permissions(path), 0600u);
    RawClient again(path);
    EXPECT_EQ(ping(again), (Bytes{0x00, 0x60}));
}

TEST(Server, UnplugFromARequestObserverTakesEffectAfterThatRequest) {
    testsupport::SimBoard sim;
    const std::string path = sim.socketPath();
    std::atomic<int> seen{0};
    // The observer runs on the server thread, inside the loop that answers the request.
    sim.board().setRequestObserver([&](const boardsim::LogEntry&) {
        if (++seen == 2) {
            sim.board().unplug();
        }
    });
    RawClient c(path);
    ASSERT_EQ(ping(c).size(), 2u);
    ping(c);
    EXPECT_TRUE(c.closedByPeer());
    for (int i = 0; i < 100 && exists(path); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(exists(path));

    sim.board().setRequestObserver(nullptr);
    sim.board().plug();
    RawClient again(path);
    EXPECT_EQ(ping(again), (Bytes{0x00, 0x60}));
}

TEST(Server, PlugChangesRacingWithTrafficNeitherDeadlockNorCrash) {
    testsupport::SimBoard sim;
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::thread traffic([&] {
        while (!done) {
            RawClient c(sim.socketPath());
            while (!done && ping(c).size() == 2) {
                ++answered;
            }
        }
    });
    for (int i = 0; i < 50; ++i) {
        sim.board().unplug();
        std::this_thread::sleep_for(1ms);
        sim.board().plug();
        std::this_thread::sleep_for(1ms);
    }
    done = true;
    traffic.join();
    EXPECT_GT(answered.load(), 0);
    RawClient c(sim.socketPath());
    EXPECT_EQ(ping(c).size(), 2u);
}

TEST(Server, MakesAPrivateDirectoryAndSocket) {
    testsupport::SimBoard sim;
    const std::string dir = sim.directory() + "/nested/devices";
    boardsim::Board board;
    boardsim::Server server(board, dir, "second");
    ASSERT_TRUE(server.start());
    EXPECT_EQ(server.socketPath(), dir + "/second.sock");
    EXPECT_EQ(permissions(dir), 0700u);
    EXPECT_EQ(permissions(server.socketPath()), 0600u);
}

TEST(Server, ReplacesAStaleSocketButNeverALiveOneOrAFile) {
    testsupport::SimBoard sim;
    const std::string dir = sim.directory();

    // A socket file left by a killed run: bound, never listening.
    const std::string stalePath = dir + "/stale.sock";
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, stalePath.c_str(), sizeof a.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(fd);
    }
    boardsim::Board staleBoard;
    boardsim::Server replacing(staleBoard, dir, "stale");
    ASSERT_TRUE(replacing.start());
    RawClient c(stalePath);
    EXPECT_EQ(ping(c).size(), 2u);

    // The fixture's own board is live: a second server must not take its socket.
    boardsim::Board intruder;
    boardsim::Server second(intruder, dir, "board");
    EXPECT_FALSE(second.start());
    second.stop();
    RawClient first(sim.socketPath());
    EXPECT_EQ(ping(first).size(), 2u);
    EXPECT_TRUE(intruder.log().empty());

    // Not a socket at all: left alone.
    const std::string filePath = dir + "/notes.sock";
    std::ofstream(filePath) << "keep me";
    boardsim::Server onFile(intruder, dir, "notes");
    EXPECT_FALSE(onFile.start());
    std::ifstream in(filePath);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
}

TEST(Server, StopIsIdempotentAndRemovesOnlyItsSocket) {
    testsupport::SimBoard sim;
    boardsim::Board board;
    auto server = std::make_unique<boardsim::Server>(board, sim.directory(), "other");
    ASSERT_TRUE(server->start());
    const std::string path = server->socketPath();
    RawClient c(path);
    ASSERT_EQ(ping(c).size(), 2u);
    server->stop();
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(c.closedByPeer());
    server->stop();
    EXPECT_TRUE(exists(sim.socketPath())) << "the neighbour's socket stays";

    // After a stop the board's plug changes reach no server any more.
    board.unplug();
    board.plug();
    EXPECT_FALSE(exists(path));

    ASSERT_TRUE(server->start()) << "a stopped server can start again";
    RawClient again(path);
    EXPECT_EQ(ping(again).size(), 2u);
    server.reset();
    EXPECT_FALSE(exists(path));
}

TEST(Server, StartFailsCleanlyForNamesAndPathsItCannotUse) {
    testsupport::SimBoard sim;
    boardsim::Board board;
    EXPECT_FALSE(boardsim::Server(board, sim.directory(), "a/b").start());
    EXPECT_FALSE(boardsim::Server(board, sim.directory(), "").start());
    EXPECT_FALSE(boardsim::Server(board, sim.directory() + "/" + std::string(120, 'x')).start());
    std::ofstream(sim.directory() + "/plainfile") << "x";
    EXPECT_FALSE(boardsim::Server(board, sim.directory() + "/plainfile").start());
}

TEST(SimBoardFixture, PointsTheDeviceDirectoryAtItsBoardForItsLifetime) {
    const char* before = std::getenv("PYXALINK_DEVICE_DIR");
    std::string saved = before ? before : "";
    ::setenv("PYXALINK_DEVICE_DIR", "/nonexistent-outer", 1);
    std::string dir;
    {
        boardsim::BoardOptions o;
        o.addressStraps = 3;
        testsupport::SimBoard sim(o);
        dir = sim.directory();
        EXPECT_STREQ(std::getenv("PYXALINK_DEVICE_DIR"), dir.c_str());
        EXPECT_EQ(sim.socketPath(), dir + "/board.sock");
        EXPECT_EQ(permissions(dir), 0700u);
        EXPECT_EQ(sim.board().chipAddress(), 0xD3);
        RawClient c(sim.socketPath());
        EXPECT_EQ(ping(c).size(), 2u);
    }
    EXPECT_FALSE(exists(dir));
    EXPECT_STREQ(std::getenv("PYXALINK_DEVICE_DIR"), "/nonexistent-outer");
    if (before) {
        ::setenv("PYXALINK_DEVICE_DIR", saved.c_str(), 1);
    } else {
        ::unsetenv("PYXALINK_DEVICE_DIR");
    }
}

// Clients that went quiet, before or inside a frame, must never lock the board out.
TEST(Server, StalledAndSilentClientsCannotLockOutANewOne) {
    testsupport::SimBoard sim;
    RawClient program(sim.socketPath());
    ASSERT_EQ(ping(program).size(), 2u);

    std::vector<std::unique_ptr<RawClient>> silent, stalled;
    const auto half = frame(0x97, 0x55, 1, 1);
    for (int i = 0; i < 300; ++i) {
        silent.push_back(std::make_unique<RawClient>(sim.socketPath()));
        stalled.push_back(std::make_unique<RawClient>(sim.socketPath()));
        ASSERT_TRUE(stalled.back()->send(Bytes(half.begin(), half.begin() + 5)));
    }
    RawClient newest(sim.socketPath());
    EXPECT_EQ(ping(newest), (Bytes{0x00, 0x60})) << "the newest client is served";
    EXPECT_EQ(ping(program), (Bytes{0x00, 0x60})) << "a client in use keeps its connection";

    // Each stalled client is dropped after a bounded time; its half frame is never carried out.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    for (auto& c : stalled) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        ASSERT_TRUE(c->closedByPeer(std::max(left, 1ms))) << "a stalled client is kept";
    }
    EXPECT_EQ(sim.board().port(1), 0x00);
    EXPECT_EQ(ping(newest), (Bytes{0x00, 0x60}));
}

// Under a timing, answers leave one after another as on one bridge and one bus, each no earlier
// than its computed delay after the one before; the server is not held up meanwhile.
TEST(Server, HeldAnswersLeaveInTurnAfterTheirDelay) {
    boardsim::BoardOptions o;
    o.timing = boardsim::Timing::UsbFullSpeed;
    testsupport::SimBoard sim(o);
    RawClient writer(sim.socketPath());
    RawClient reader(sim.socketPath());
    ASSERT_EQ(writer.request(0x92, 0xA003, 0x0010, 1), (Bytes{0x00, 0xFF})); // EEPROM mode
    sim.board().clearLog();

    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(writer.send(frame(0x93, 0xA05A, 0x0010, 1)));
    // The write must be the first on the bus: wait until the board has taken it (a fixed pause
    // is not enough on a slow or instrumented build).
    for (int waited = 0; sim.board().log().empty() && waited < 2000; ++waited)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(sim.board().log().size(), 1u);
    ASSERT_TRUE(reader.send(frame(0x96, 0, 0, 1)));
    EXPECT_EQ(reader.receive(2), (Bytes{0x00, 0x60}));
    const auto readerDone = std::chrono::steady_clock::now();
    EXPECT_EQ(writer.receive(2), (Bytes{0x00, 0x00}));
    EXPECT_EQ(sim.board().eeprom(0x0010, 1), Bytes{0x5A});

    auto log = sim.board().log();
    ASSERT_EQ(log.size(), 2u);
    ASSERT_EQ(log[0].request.code, 0x93);
    // Lower bounds only: a loaded machine may be late, never early.
    EXPECT_GE(readerDone - sent, log[0].delay + log[1].delay);
    EXPECT_GT(log[0].delay, 5ms);

    // Unplugging does not wait for held answers. A hundred EEPROM writes queued on the one bus
    // hold the last answer for about 0.6 s, far longer than the unplug takes even on an
    // instrumented build: its connection closes without that answer. (A frame the server reads
    // only after the unplug is answered busy at once, which is no held answer.)
    std::vector<std::unique_ptr<RawClient>> queued;
    for (int i = 0; i < 100; ++i) {
        queued.push_back(std::make_unique<RawClient>(sim.socketPath()));
        ASSERT_TRUE(queued.back()->send(frame(0x93, 0xA05B, 0x0011, 1)));
    }
    sim.board().unplug();
    const Bytes last = queued.back()->receive(1);
    EXPECT_TRUE(last.empty() || last == Bytes{0x03}) << "the last held answer was waited for";
    EXPECT_TRUE(queued.back()->closedByPeer());
    EXPECT_TRUE(writer.closedByPeer());
}
