// SPDX-License-Identifier: MIT
// One byte read through the library beside the same frame on a bare Unix socket, both against
// the same simulated board, so the figure left over is the library's own cost; and the same
// read with the request trace on, which the plain library read has off.
#include "boardsim/board.h"
#include "boardsim/server.h"

#include <pyxalink/pyxalink.h>

#include "bench/support/run_stats.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times the same one-byte read of register 0x80 by four routes: a raw Unix socket, the library's
// default connection, that connection with tracing on, and a board handle. main starts two
// simulated boards in one temporary directory, opens the library on the first and a handle on the
// second, and publishes both through the globals, because benchmark functions receive only their
// state. The globals must therefore be set before the benchmarks run. Once the run ends, main
// closes the clients, stops the servers, and prints medians and fastest times relative to the bare
// socket.
struct SimulatedBoard {
    std::string directory;
    boardsim::Board board;
    std::unique_ptr<boardsim::Server> server;
};

SimulatedBoard* g_sim = nullptr;
Pyxa_Board* g_handle = nullptr; // a board handle on a second board beside the first

void BM_HandleByteRead(benchmark::State& state) {
    // Addressing happens before the loop, and the benchmark library starts its clock only when the
    // loop begins, so this call is not timed.
    Pyxa_BoardSetI2CDeviceAddress(g_handle, 0xD0, 0x02);
    unsigned char byte = 0;
    for (auto _ : state) {
        if (Pyxa_BoardReadI2C(g_handle, 0x80, 1, &byte) != 0) {
            state.SkipWithError("the handle's read failed");
            break;
        }
        benchmark::DoNotOptimize(byte);
    }
}

void BM_LibraryByteRead(benchmark::State& state) {
    Pyxa_SetI2CDeviceAddress(0xD0, 0x02);
    unsigned char byte = 0;
    for (auto _ : state) {
        if (Pyxa_ReadI2C(0x80, 1, &byte) != 0) {
            state.SkipWithError("the library read failed");
            break;
        }
        benchmark::DoNotOptimize(byte);
    }
}

// Reopens the board with PYXALINK_TRACE as given (null: unset); the open's own lines are not
// part of the benchmark's output.
bool reopen(const char* trace) {
    if (trace)
        ::setenv("PYXALINK_TRACE", trace, 1);
    else
        ::unsetenv("PYXALINK_TRACE");
    // Text already buffered must go out before descriptor 1 is redirected, or it would end up in
    // /dev/null with the open's lines.
    std::fflush(stdout);
    int saved = ::dup(STDOUT_FILENO);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    const bool opened = Pyxa_OpenUsbDevice() == 0;
    // Flushed while descriptor 1 still points to /dev/null; otherwise lines left in the buffer by
    // the open would appear on the real output after the restore.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(null);
    return opened;
}

void BM_LibraryByteReadTraced(benchmark::State& state) {
    if (!reopen("/dev/null")) {
        state.SkipWithError("cannot reopen with the trace on");
        return;
    }
    Pyxa_SetI2CDeviceAddress(0xD0, 0x02);
    unsigned char byte = 0;
    for (auto _ : state) {
        if (Pyxa_ReadI2C(0x80, 1, &byte) != 0) {
            state.SkipWithError("the traced read failed");
            break;
        }
        benchmark::DoNotOptimize(byte);
    }
    // Interleaving can run an untraced repetition next, so the trace has to be off again before
    // this function returns.
    if (!reopen(nullptr))
        state.SkipWithError("cannot reopen with the trace off");
}

void BM_BareSocketByteRead(benchmark::State& state) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy stops one byte short of the array, and address was zero-initialised, so the path
    // stays null-terminated. A longer path would be cut.
    std::strncpy(address.sun_path, g_sim->server->socketPath().c_str(),
                 sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        state.SkipWithError("cannot connect to the board");
        return;
    }
    // 0x92, padding, value 0xD002 (chip, mode 0x02), index 0x0080, reply length 1.
    const unsigned char frame[8] = {0x92, 0, 0x02, 0xD0, 0x80, 0x00, 0x01, 0x00};
    unsigned char reply[2];
    for (auto _ : state) {
        std::size_t got = 0;
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process. A short send or -1 differs from 8 and counts as failure.
        bool ok = ::send(fd, frame, sizeof frame, MSG_NOSIGNAL) == sizeof frame;
        // A stream socket may deliver the two reply bytes separately, so reading goes on until
        // both are in. A return of 0 (peer closed) or -1 clears ok and ends the loop.
        while (ok && got < sizeof reply) {
            ssize_t n = ::recv(fd, reply + got, sizeof reply - got, 0);
            ok = n > 0;
            got += ok ? static_cast<std::size_t>(n) : 0;
        }
        // The first reply byte is the status, with 0 for success; the second is the value read.
        if (!ok || reply[0] != 0) {
            state.SkipWithError("the bare read failed");
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
    ::close(fd);
}

// Repeated and interleaved (see main), so that a load spike on the machine hits both alike.
BENCHMARK(BM_BareSocketByteRead)->MinTime(0.3)->Repetitions(9)->UseRealTime();
// Real time is used because the calling thread spends part of each read blocked on the reply,
// which its CPU time would leave out.
BENCHMARK(BM_LibraryByteRead)->MinTime(0.3)->Repetitions(9)->UseRealTime();
BENCHMARK(BM_LibraryByteReadTraced)->MinTime(0.3)->Repetitions(9)->UseRealTime();
BENCHMARK(BM_HandleByteRead)->MinTime(0.3)->Repetitions(9)->UseRealTime();

// Requires a non-empty vector, since the result of min_element is dereferenced unchecked.
double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Placed straight after the program name, ahead of the user's options, so that the same flag
    // given on the command line is parsed later and wins.
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    // mkdtemp replaces the XXXXXX in place, so after the call this string holds the real directory
    // name.
    std::string pattern = std::filesystem::temp_directory_path().string() + "/pyxa-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    // The server starts out null because it is built from sim's own board and directory, which
    // have to exist first.
    SimulatedBoard sim{pattern, boardsim::Board{}, nullptr};
    sim.server = std::make_unique<boardsim::Server>(sim.board, sim.directory);
    g_sim = &sim;
    ::setenv("PYXALINK_DEVICE_DIR", sim.directory.c_str(), 1);
    // The device directory is already in the environment when the library opens, and the open is
    // attempted only if the server started.
    if (!sim.server->start() || Pyxa_OpenUsbDevice() != 0) {
        std::fprintf(stderr, "no simulated board to measure against\n");
        return 1;
    }
    boardsim::Board second;
    boardsim::Server secondServer(second, sim.directory, "second");
    if (!secondServer.start() ||
        !(g_handle = Pyxa_BoardOpen(secondServer.socketPath().c_str(), 0))) {
        std::fprintf(stderr, "no second simulated board for the board handle\n");
        return 1;
    }
    std::fflush(stdout);

    benchsupport::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Library connection and handle are closed before their servers stop, and the directory both
    // servers share is removed last.
    Pyxa_CloseUsbDevice();
    Pyxa_BoardClose(g_handle);
    secondServer.stop();
    sim.server->stop();
    std::filesystem::remove_all(sim.directory);

    // Looked up with find because a benchmark filter on the command line can leave any of the four
    // out.
    auto bare = reporter.perIteration.find("BM_BareSocketByteRead");
    auto library = reporter.perIteration.find("BM_LibraryByteRead");
    auto traced = reporter.perIteration.find("BM_LibraryByteReadTraced");
    auto handle = reporter.perIteration.find("BM_HandleByteRead");
    if (bare != reporter.perIteration.end() && library != reporter.perIteration.end()) {
        // Times are in seconds, hence the 1e6 factors below. With medians of 10 us bare and 12 us
        // library, the ratio prints as 1.200 and the overhead as +20.0 %.
        const double b = benchsupport::Median(bare->second),
                     l = benchsupport::Median(library->second);
        const double bMin = fastest(bare->second), lMin = fastest(library->second);
        std::printf(
            "\n                 median     fastest\n"
            "bare socket  %8.2f us %8.2f us\n"
            "library      %8.2f us %8.2f us\n"
            "library/bare %8.3f    %8.3f     (overhead %+.1f %% median, %+.1f %% fastest)\n",
            b * 1e6, bMin * 1e6, l * 1e6, lMin * 1e6, l / b, lMin / bMin, (l / b - 1) * 100,
            (lMin / bMin - 1) * 100);
        if (handle != reporter.perIteration.end()) {
            const double h = benchsupport::Median(handle->second), hMin = fastest(handle->second);
            std::printf("handle       %8.2f us %8.2f us  (handle/bare %.3f median, %.3f fastest)\n",
                        h * 1e6, hMin * 1e6, h / b, hMin / bMin);
        }
        if (traced != reporter.perIteration.end()) {
            // The trace cost is the difference of two medians, against the plain library rather
            // than the bare socket: 14 us traced and 12 us plain give +2.00 us.
            const double t = benchsupport::Median(traced->second), tMin = fastest(traced->second);
            std::printf("traced       %8.2f us %8.2f us  (trace on: %+.2f us median per request)\n",
                        t * 1e6, tMin * 1e6, (t - l) * 1e6);
        }
    }
    benchmark::Shutdown();
    return 0;
}
