// SPDX-License-Identifier: MIT
// Start-up: from exec to the first painted frame, for the program (against a simulated board in
// this process, as a user starts it with a board plugged in) and for a minimal Qt Widgets
// program of the same shape, taken in turns so that a busy machine slows both alike. The probe
// preloaded into both reports the frame's time and ends the process.
//
// The program keeps its rendered pictures in the user's cache: the first benchmark starts it as
// every start after the first one (the cache filled by a run before the timing), the second as
// the first start ever (an empty cache each time). Neither touches the user's own cache. Each
// runs at QT_SCALE_FACTOR 1 and 2 (the argument).
//
// Both programs run pinned to one core (the last this process may use, or $CB_BENCH_CPU), so that
// the scheduler spreading one and not the other over idle cores does not make the ratio. The
// *Instructions benchmarks count, with Valgrind's callgrind, the instructions each program
// executes on its way to the first frame (all its threads, the loader included): the figure a
// loaded machine cannot move.
//
// usage: startup_bench [benchmark options] [PROGRAM]   (default: the program of this build)
#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/support/run_stats.h"
#include "boardsim/board.h"
#include "boardsim/server.h"

extern char** environ;

namespace {

long long NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::string g_deviceDir;
std::string g_program = CB_PROGRAM;

std::string MakeDirectory(const std::string& under) {
    std::string directory = under + "/cache-XXXXXX";
    return ::mkdtemp(directory.data()) ? directory : std::string();
}

using benchsupport::BenchCpu;

struct Start {
    const char* program;
    std::string cacheHome;
    int scale = 1;
    std::string callgrindOut; // when set: run under callgrind, counts into this file
};

// Milliseconds from just before exec to the end of the first frame; negative when the program
// ended without painting.
double FirstPaintMs(const Start& run) {
    const char* program = run.program;
    const std::string& cacheHome = run.cacheHome;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    // The write end must survive exec: a duplicate without close-on-exec.
    const int childFd = ::fcntl(fds[1], F_DUPFD, 10);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("LD_PRELOAD=", 0) == 0 || entry.rfind("PYXALINK_DEVICE_DIR=", 0) == 0 ||
            entry.rfind("CB_STARTUP_PROBE_FD=", 0) == 0 || entry.rfind("XDG_CACHE_HOME=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("LD_PRELOAD=" CB_STARTUP_PROBE);
    env.push_back("CB_STARTUP_PROBE_FD=" + std::to_string(childFd));
    env.push_back("PYXALINK_DEVICE_DIR=" + g_deviceDir);
    env.push_back("XDG_CACHE_HOME=" + cacheHome);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("QT_SCALE_FACTOR=" + std::to_string(run.scale));
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args;
    if (!run.callgrindOut.empty())
        args = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + run.callgrindOut};
    args.push_back(program);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The child inherits the spawning thread's core; the board's thread keeps its own.
    cpu_set_t all;
    CPU_ZERO(&all);
    ::sched_getaffinity(0, sizeof all, &all);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(BenchCpu(), &one);
    ::sched_setaffinity(0, sizeof one, &one);
    const long long start = NowNs();
    pid_t pid = 0;
    const int spawned =
        run.callgrindOut.empty()
            ? posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp.data())
            : posix_spawnp(&pid, "valgrind", &actions, nullptr, argv.data(), envp.data());
    ::sched_setaffinity(0, sizeof all, &all);
    posix_spawn_file_actions_destroy(&actions);
    ::close(childFd);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return -1;
    }
    std::string line;
    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            line.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (line.empty())
        return -1;
    return static_cast<double>(std::atoll(line.c_str()) - start) / 1e6;
}

// cold: a fresh, empty cache for every start of the program.
void FirstPaintBesideMinimal(benchmark::State& state, bool cold) {
    const int scale = static_cast<int>(state.range(0));
    const std::string warmCache = MakeDirectory(g_deviceDir);
    if (!cold)
        FirstPaintMs({g_program.c_str(), warmCache, scale, {}}); // fills the cache
    std::vector<double> program;
    std::vector<double> minimal;
    for (auto _ : state) {
        const std::string cache = cold ? MakeDirectory(g_deviceDir) : warmCache;
        const double p = FirstPaintMs({g_program.c_str(), cache, scale, {}});
        const double m = FirstPaintMs({CB_MINIMAL, warmCache, scale, {}});
        if (cold)
            std::filesystem::remove_all(cache);
        if (p < 0 || m < 0) {
            state.SkipWithError("a program ended without painting");
            break;
        }
        program.push_back(p);
        minimal.push_back(m);
        state.SetIterationTime(p / 1e3);
    }
    std::filesystem::remove_all(warmCache);
    state.counters["program_ms"] = benchsupport::Median(program);
    state.counters["minimal_ms"] = benchsupport::Median(minimal);
    benchsupport::SetPairedRatio(state, program, minimal);
}

void BM_FirstPaintBesideMinimal(benchmark::State& state) {
    FirstPaintBesideMinimal(state, false);
}

void BM_FirstEverStartBesideMinimal(benchmark::State& state) {
    FirstPaintBesideMinimal(state, true);
}

// The instructions callgrind counted for a run ("summary:" of its output), 0 if none.
double Instructions(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("summary:", 0) == 0)
            return std::atof(line.c_str() + 8);
    return 0;
}

// Instructions to the first frame, the program's and the minimal program's; counters in millions.
void FirstPaintInstructions(benchmark::State& state, bool cold) {
    const int scale = static_cast<int>(state.range(0));
    const std::string warmCache = MakeDirectory(g_deviceDir);
    const std::string out = g_deviceDir + "/callgrind.out";
    if (!cold)
        FirstPaintMs({g_program.c_str(), warmCache, scale, {}});
    double p = 0;
    double m = 0;
    for (auto _ : state) {
        const std::string cache = cold ? MakeDirectory(g_deviceDir) : warmCache;
        const bool painted = FirstPaintMs({g_program.c_str(), cache, scale, out}) >= 0;
        p = Instructions(out);
        const bool minimalPainted = FirstPaintMs({CB_MINIMAL, warmCache, scale, out}) >= 0;
        m = Instructions(out);
        if (cold)
            std::filesystem::remove_all(cache);
        if (!painted || !minimalPainted || p <= 0 || m <= 0) {
            state.SkipWithError("no count (is valgrind installed?)");
            break;
        }
    }
    std::filesystem::remove_all(warmCache);
    state.counters["program_Minstr"] = p / 1e6;
    state.counters["minimal_Minstr"] = m / 1e6;
    state.counters["ratio"] = m > 0 ? p / m : 0.0;
}

void BM_FirstPaintInstructions(benchmark::State& state) {
    FirstPaintInstructions(state, false);
}

void BM_FirstEverStartInstructions(benchmark::State& state) {
    FirstPaintInstructions(state, true);
}

BENCHMARK(BM_FirstPaintBesideMinimal)
    ->ArgName("scale")
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstEverStartBesideMinimal)
    ->ArgName("scale")
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// A count is the same at every run: one start of each is enough.
BENCHMARK(BM_FirstPaintInstructions)->ArgName("scale")->Arg(1)->Arg(2)->Iterations(1);
BENCHMARK(BM_FirstEverStartInstructions)->ArgName("scale")->Arg(1)->Arg(2)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    g_deviceDir = (std::filesystem::temp_directory_path() / "cb-bench-XXXXXX").string();
    if (::mkdtemp(g_deviceDir.data()) == nullptr)
        return 1;
    int status = 1;
    {
        boardsim::Board board;
        boardsim::Server server(board, g_deviceDir);
        benchmark::Initialize(&argc, argv);
        if (argc > 1)
            g_program = argv[1];
        if (server.start()) {
            benchsupport::AddConditions(
                BenchCpu(),
                {{"scale", "QT_SCALE_FACTOR = the argument"},
                 {"QT_QPA_PLATFORM",
                  std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "offscreen"},
                 {"program", g_program}});
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            status = 0;
        }
    }
    std::filesystem::remove_all(g_deviceDir);
    return status;
}
