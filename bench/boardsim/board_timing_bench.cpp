// SPDX-License-Identifier: MIT
// The simulated board's timing as a client sees it: the wall time of one request over the socket
// beside the delay the board computed for it, for each timing. What is left over is the socket
// and the server's own cost (and the machine's timer slack).
#include "boardsim/board.h"
#include "boardsim/server.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using boardsim::Timing;

// The position in this array is the benchmark's first argument and also the index into g_boards,
// so a timing added here needs its number in ArgsProduct below as well.
constexpr std::array<Timing, 3> kTimings = {Timing::Instant, Timing::UsbHighSpeed,
                                            Timing::UsbFullSpeed};

// The server is built on the board, so it is declared after it and destroyed before it.
struct SimulatedBoard {
    std::unique_ptr<boardsim::Board> board;
    std::unique_ptr<boardsim::Server> server;
};

// Filled by main before the benchmarks run; BM_Request picks its board from here by index.
std::array<SimulatedBoard, kTimings.size()> g_boards;

// Returns a connected descriptor that the caller closes, or a negative value if either the socket
// or the connection fails.
int connectTo(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure was zeroed and one byte is held back, so the path stays terminated; a longer
    // one is cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends one request and waits for the whole reply, true when its status byte is 0. The length must
// be at most boardsim::kMaxReply, the room in the reply buffer, and below 256, as one byte of it
// is sent.
bool roundTrip(int fd, std::uint8_t code, std::uint16_t value, std::uint16_t index,
               std::uint16_t length) {
    // The 16-bit fields go out low byte first: value 0xD082 becomes 0x82, 0xD0.
    const std::uint8_t frame[8] = {code,
                                   0,
                                   static_cast<std::uint8_t>(value),
                                   static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(index),
                                   static_cast<std::uint8_t>(index >> 8),
                                   static_cast<std::uint8_t>(length),
                                   0};
    std::uint8_t reply[1 + boardsim::kMaxReply];
    // One status byte comes before the data, so a one-byte request waits for two bytes.
    std::size_t want = 1u + length, got = 0;
    // MSG_NOSIGNAL turns a closed connection into an error here instead of a SIGPIPE that would
    // end the benchmark. A partial send counts as a failure too.
    if (::send(fd, frame, sizeof frame, MSG_NOSIGNAL) != sizeof frame) {
        return false;
    }
    // A stream socket may deliver the reply in pieces, so the bytes are gathered until all have
    // come.
    while (got < want) {
        ssize_t n = ::recv(fd, reply + got, want - got, 0);
        // Zero means the other end closed the connection, a negative value an error; waiting on
        // would not complete the reply.
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return reply[0] == 0;
}

// Arg 0: the timing; arg 1: 0 = a chip byte read at 400 kHz, 1 = an EEPROM byte write at 100 kHz.
void BM_Request(benchmark::State& state) {
    SimulatedBoard& sim = g_boards[static_cast<std::size_t>(state.range(0))];
    const bool eepromWrite = state.range(1) == 1;
    state.SetLabel(std::string(boardsim::timingName(kTimings[state.range(0)])) +
                   (eepromWrite ? " EEPROM byte write" : " chip byte read"));
    int fd = connectTo(sim.server->socketPath());
    // The EEPROM case makes one request before the loop, so its time stays out of the measurement.
    if (fd < 0 || (eepromWrite && !roundTrip(fd, 0x92, 0xA003, 0, 1))) {
        state.SkipWithError("no board");
        return;
    }
    // Moves on by one with each write and wraps from 65535 to 0, so the number of iterations has
    // no limit. The read case leaves it alone.
    std::uint16_t address = 0;
    for (auto _ : state) {
        bool ok = eepromWrite ? roundTrip(fd, 0x93, 0xA05A, address++, 1)
                              : roundTrip(fd, 0x92, 0xD082, 0x80, 1);
        if (!ok) {
            state.SkipWithError("the request failed");
            // SkipWithError does not leave the loop by itself.
            break;
        }
    }
    ::close(fd);
    // The last entry stands for the run: its delay was computed for the final request of the loop,
    // not for the one made before it.
    auto log = sim.board->log();
    state.counters["computed_us"] =
        log.empty() ? 0.0 : std::chrono::duration<double, std::micro>(log.back().delay).count();
    // Emptied so that the next run on this board does not report an entry from this one.
    sim.board->clearLog();
}

// Three timings by two requests make six cases, each repeated three times. Real time is needed
// because the client mostly waits on the socket, and CPU time would leave that wait out.
BENCHMARK(BM_Request)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->MinTime(0.5)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string directory =
        std::filesystem::temp_directory_path().string() + "/pyxa-timing-bench-XXXXXX";
    // mkdtemp replaces the X's inside the string itself, so directory holds the real path from
    // here on.
    if (::mkdtemp(directory.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    // All the boards are up before the first benchmark, each server with its own timing's name in
    // the shared directory.
    for (std::size_t i = 0; i < kTimings.size(); ++i) {
        boardsim::BoardOptions options;
        options.timing = kTimings[i];
        g_boards[i].board = std::make_unique<boardsim::Board>(options);
        g_boards[i].server = std::make_unique<boardsim::Server>(*g_boards[i].board, directory,
                                                                boardsim::timingName(kTimings[i]));
        if (!g_boards[i].server->start()) {
            std::fprintf(stderr, "no simulated board to measure against\n");
            return 1;
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    // The servers stop before the directory they were given is removed.
    for (auto& sim : g_boards) {
        sim.server->stop();
    }
    std::filesystem::remove_all(directory);
    benchmark::Shutdown();
    return 0;
}
