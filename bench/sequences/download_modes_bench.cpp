// SPDX-License-Identifier: MIT
// What a firmware download costs a user on a real board, by stream: the EEPROM page's (every byte
// written at 100 kHz, then every byte read back; `eeprom download --full`) beside the one the
// command line and Python run by default (the EEPROM read first in words at 400 kHz, only the
// differing bytes written, every byte read back in words), for images that differ from what
// the EEPROM holds in every byte and in a tenth of them.
//
// The time is the modelled one of a full-speed bridge (`--timing usb-fs`), summed request by
// request: the board that answers runs instantly, and a second board given the same requests
// under usb-fs timing says how long each would have taken. So the figures are exact and a run
// takes seconds, not the ten minutes the waits would.
//
// usage: download_modes_bench [benchmark options]
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <pyxalink/pyxalink.h>

#include "boardsim/board.h"
#include "boardsim/server.h"
#include "model/bus_addressing.h"
#include "model/eeprom_window.h"
#include "ops/board_link.h"
#include "ops/eeprom_ops.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kImageBytes = 40 * 1024;

boardsim::Board* g_board = nullptr;
// The shadow board: the same requests under usb-fs timing, for their modelled delay.
boardsim::Board* g_shadow = nullptr;
std::atomic<long long> g_modelledNs{0};
std::atomic<long long> g_requests{0};

Bytes Image() {
    Bytes image(kImageBytes);
    std::mt19937 random(11);
    for (std::uint8_t& byte : image)
        byte = static_cast<std::uint8_t>(random());
    return image;
}

// What the EEPROM holds before the download: every byte different (2), a tenth of them (1), or
// none (0).
Bytes Before(const Bytes& image, long differing) {
    Bytes before = image;
    if (differing == 0)
        return before;
    if (differing == 2) {
        for (std::uint8_t& byte : before)
            byte = static_cast<std::uint8_t>(~byte);
        return before;
    }
    std::vector<std::size_t> order(image.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    for (std::size_t i = 0; i < image.size() / 10; ++i)
        before[order[i]] = static_cast<std::uint8_t>(~before[order[i]]);
    return before;
}

// The reference a download is held against: one read pass over the image as the default
// download makes it (a word read for each aligned pair, in its window), modelled alike.
double OnePassSeconds() {
    static const double seconds = [] {
        g_modelledNs = 0;
        {
            EepromWindow window(kModeEepromFast);
            unsigned short word = 0;
            for (std::size_t n = 0; n < kImageBytes; n += 2)
                Pyxa_ReadI2CWord(static_cast<int>(n), 1, &word);
        }
        return static_cast<double>(g_modelledNs.load()) / 1e9;
    }();
    return seconds;
}

// The page's stream when every byte differs, the figure the README's table sets the default's
// beside; 0 until that benchmark has run.
double g_fullSeconds = 0;

// state.range(0): 1 the page's stream, 0 the changes-only one; range(1): 2 every byte differs,
// 1 a tenth of them, 0 none.
void BM_Download(benchmark::State& state) {
    const bool full = state.range(0) != 0;
    const Bytes image = Image();
    const Bytes before = Before(image, state.range(1));
    double modelled = 0;
    long long requests = 0;
    for (auto _ : state) {
        g_board->setEeprom(0, before);
        g_shadow->setEeprom(0, before);
        g_modelledNs = 0;
        g_requests = 0;
        const DownloadResult result =
            full ? DownloadFirmware(image) : DownloadFirmwareChanges(image);
        if (result.outcome != DownloadOutcome::Succeeded)
            return state.SkipWithError("the download did not succeed");
        const double seconds = static_cast<double>(g_modelledNs.load()) / 1e9;
        state.SetIterationTime(seconds);
        modelled += seconds;
        requests += g_requests.load();
    }
    const auto n = static_cast<double>(state.iterations());
    if (full && state.range(1) == 2)
        g_fullSeconds = modelled / n;
    // Modelled times are exact: a ratio has no spread to show.
    state.counters["one_pass_s"] = OnePassSeconds();
    state.counters["ratio_to_one_pass"] = modelled / n / OnePassSeconds();
    if (g_fullSeconds > 0)
        state.counters["ratio_to_full"] = modelled / n / g_fullSeconds;
    state.counters["modelled_s"] = modelled / n;
    state.counters["per_byte_ms"] = modelled / n * 1e3 / static_cast<double>(image.size());
    state.counters["requests"] = static_cast<double>(requests) / n;
}

BENCHMARK(BM_Download)
    ->ArgNames({"full", "differing"})
    ->Args({1, 2})
    ->Args({0, 2})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string directory = (std::filesystem::temp_directory_path() / "cb-dl-XXXXXX").string();
    if (::mkdtemp(directory.data()) == nullptr)
        return 1;
    ::setenv("PYXALINK_DEVICE_DIR", directory.c_str(), 1);
    int status = 1;
    {
        boardsim::Board board;
        boardsim::BoardOptions slow;
        slow.timing = boardsim::Timing::UsbFullSpeed;
        boardsim::Board shadow(slow);
        g_board = &board;
        g_shadow = &shadow;
        board.setRequestObserver([&shadow](const boardsim::LogEntry& entry) {
            std::vector<std::uint8_t> reply;
            std::chrono::nanoseconds delay{};
            shadow.handle(entry.request, reply, delay);
            g_modelledNs += delay.count();
            ++g_requests;
        });
        boardsim::Server server(board, directory);
        if (server.start() && ConnectBoard() == ConnectResult::Addressed) {
            benchmark::AddCustomContext("board timing",
                                        "usb-fs, modelled request by request: exact, no spread");
            benchmark::AddCustomContext("pinned core", "none (a modelled time, not a timing)");
            benchmark::RunSpecifiedBenchmarks();
            Pyxa_CloseUsbDevice();
            status = 0;
        } else {
            std::fprintf(stderr, "no simulated board to measure against\n");
        }
        board.setRequestObserver({});
    }
    benchmark::Shutdown();
    std::filesystem::remove_all(directory);
    return status;
}
