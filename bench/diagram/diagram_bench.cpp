// SPDX-License-Identifier: MIT
// One refresh tick of the block-diagram page against a simulated board, beside the transfers the
// tick makes (eight byte reads and one port read) on their own: the difference is the page's own
// work. The lamps' repaints run later from the event loop, as they do in the program; the last
// benchmark shows what they add when the loop runs them after each tick.
#include <pyxalink/pyxalink.h>

#include "bench/support/run_stats.h"
#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sched.h>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "boardsim/server.h"
#include "model/bus_addressing.h"
#include "model/register_image.h"
#include "pages/diagram/orvane_page.h"
#include "tests/support/start_up.h"

namespace {

class BenchPage : public COrvane {
public:
    bool Create() {
        if (!CreateWindow(nullptr))
            return false;
        GetSafeHwnd()->show();
        return true;
    }
    void Tick() { OnTimer(1); }
};

BenchPage* g_page = nullptr;

// After each iteration, untimed, the page is repainted from the event loop, so that the tick and
// the bare transfers both start as a tick does in the program: right after a repaint, with what
// it brought into the caches. (A page that repaints counts for much more than the tick itself:
// see the last benchmark.)
template <class Work> void TimeEach(benchmark::State& state, Work work) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = work();
        const auto end = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError("a transfer failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        g_page->GetSafeHwnd()->update();
        QCoreApplication::processEvents();
    }
}

void BM_TransfersAlone(benchmark::State& state) {
    unsigned char image[8];
    unsigned char port = 0;
    TimeEach(state, [&] {
        const bool ok = Pyxa_ReadI2C(0x80, 8, image) == 0 && Pyxa_ReadPort(0, &port) == 0;
        benchmark::DoNotOptimize(image);
        return ok;
    });
}

void BM_RefreshTick(benchmark::State& state) {
    TimeEach(state, [] {
        RegisterImage[7] = 0;
        g_page->Tick();
        return RegisterImage[7] != 0; // the board's image has the PLL enabled
    });
}

// The two above taken in turns within one benchmark, so that a busy machine slows both alike;
// page_share is the tick's time beyond its transfers, in percent of the transfers.
void BM_TickBesideTransfers(benchmark::State& state) {
    unsigned char image[8];
    unsigned char port = 0;
    std::vector<double> transfers;
    std::vector<double> ticks;
    const auto repaint = [] {
        g_page->GetSafeHwnd()->update();
        QCoreApplication::processEvents();
    };
    for (auto _ : state) {
        repaint();
        auto start = std::chrono::steady_clock::now();
        const bool ok = Pyxa_ReadI2C(0x80, 8, image) == 0 && Pyxa_ReadPort(0, &port) == 0;
        auto end = std::chrono::steady_clock::now();
        transfers.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        repaint();
        start = std::chrono::steady_clock::now();
        g_page->Tick();
        end = std::chrono::steady_clock::now();
        const double tick = std::chrono::duration<double, std::micro>(end - start).count();
        ticks.push_back(tick);
        if (!ok) {
            state.SkipWithError("a transfer failed");
            break;
        }
        state.SetIterationTime(tick / 1e6);
    }
    const double t = benchsupport::Median(transfers);
    const double k = benchsupport::Median(ticks);
    state.counters["transfers_us"] = t;
    state.counters["tick_us"] = k;
    state.counters["page_share_pct"] = t > 0 ? (k - t) / t * 100.0 : 0.0;
    benchsupport::SetPairedRatio(state, ticks, transfers);
}

// The tick and the repaints it asks for, as one second of the program costs.
void BM_RefreshTickWithRepaints(benchmark::State& state) {
    for (auto _ : state) {
        g_page->Tick();
        QCoreApplication::processEvents();
    }
}

// The same in turns with the bare transfers; repaint_ratio = (tick + repaints) / transfers.
void BM_TickWithRepaintsBesideTransfers(benchmark::State& state) {
    unsigned char image[8];
    unsigned char port = 0;
    std::vector<double> transfers;
    std::vector<double> seconds;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const bool ok = Pyxa_ReadI2C(0x80, 8, image) == 0 && Pyxa_ReadPort(0, &port) == 0;
        auto end = std::chrono::steady_clock::now();
        transfers.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        start = std::chrono::steady_clock::now();
        g_page->Tick();
        QCoreApplication::processEvents();
        end = std::chrono::steady_clock::now();
        const double tick = std::chrono::duration<double, std::micro>(end - start).count();
        seconds.push_back(tick);
        if (!ok) {
            state.SkipWithError("a transfer failed");
            break;
        }
        state.SetIterationTime(tick / 1e6);
    }
    const double t = benchsupport::Median(transfers);
    const double k = benchsupport::Median(seconds);
    state.counters["transfers_us"] = t;
    state.counters["tick_repaints_us"] = k;
    state.counters["repaint_ratio"] = t > 0 ? k / t : 0.0;
    benchsupport::SetPairedRatio(state, seconds, transfers);
}

BENCHMARK(BM_TransfersAlone)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshTick)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickBesideTransfers)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshTickWithRepaints)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickWithRepaintsBesideTransfers)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The tick and the bare transfers are compared in turns on one core (the last this process
    // may use, or $CB_BENCH_CPU), the board's thread with them, so that the scheduler spreading
    // one path over idle cores and not the other does not make the ratio.
    const int cpu = benchsupport::BenchCpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    const bool pinned = ::sched_setaffinity(0, sizeof one, &one) == 0;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string directory = (std::filesystem::temp_directory_path() / "cb-bench-XXXXXX").string();
    if (::mkdtemp(directory.data()) == nullptr)
        return 1;
    ::setenv("PYXALINK_DEVICE_DIR", directory.c_str(), 1);
    int status = 1;
    {
        boardsim::Board board;
        boardsim::Server server(board, directory);
        QApplication app(argc, argv);
        if (server.start() && testsupport::ConnectAsStartUp()) {
            BenchPage page;
            if (page.Create()) {
                g_page = &page;
                benchmark::Initialize(&argc, argv);
                benchsupport::AddConditions(
                    pinned ? cpu : -1,
                    {{"QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").toStdString()}});
                benchmark::RunSpecifiedBenchmarks();
                benchmark::Shutdown();
                status = 0;
            }
            Pyxa_CloseUsbDevice();
        }
    }
    std::filesystem::remove_all(directory);
    return status;
}
