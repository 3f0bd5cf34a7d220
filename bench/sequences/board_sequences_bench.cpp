// SPDX-License-Identifier: MIT
// What a user waits for on a real board: each board sequence the pages, the command line and
// Python share (ops/), run against a simulated board whose answers take a real bridge's time.
// The pages add their own work to these (a tick's share is a few per cent of its transfers on an
// instant board, a download's repaints under 10 ms in all), which on a real board is lost in
// the waits.
//
// usage: board_sequences_bench [--timing=usb-fs|usb-hs|instant] [benchmark options]
//        (default usb-fs: a full-speed bridge, 1 ms a request)
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <pyxalink/pyxalink.h>

#include "boardsim/board.h"
#include "boardsim/server.h"
#include "model/register_image.h"
#include "ops/board_link.h"
#include "ops/board_power.h"
#include "ops/chip_transfers.h"
#include "ops/config_slots.h"
#include "ops/eeprom_ops.h"

namespace {

void Fail(benchmark::State& state, const char* what) {
    state.SkipWithError(what);
}

// The block-diagram page's refresh tick, once a second while the page shows.
void BM_RefreshTick(benchmark::State& state) {
    for (auto _ : state)
        if (PollBoard(BlockingWait).outcome != TickOutcome::Refreshed)
            return Fail(state, "the tick did not refresh");
}

// The power switch clicked on: the power-up sequence with its three 125 ms pauses, the image
// read and the part told apart.
void BM_PowerSwitchOn(benchmark::State& state) {
    for (auto _ : state)
        if (!SwitchPowerOn(BlockingWait).imageRead)
            return Fail(state, "the power-up did not end with the image read");
}

// The register page's Save CFG1 and Load CFG1 (the slot read, then the whole image written).
void BM_SlotStore(benchmark::State& state) {
    std::array<std::uint8_t, 8> image{};
    std::copy(std::begin(RegisterImage), std::end(RegisterImage), image.begin());
    for (auto _ : state)
        if (!StoreSlot(kSlotCfg1, image).recordWritten)
            return Fail(state, "the slot was not written");
}

void BM_SlotLoad(benchmark::State& state) {
    for (auto _ : state)
        if (!LoadSlotIntoChip(kSlotCfg1).chipWritten)
            return Fail(state, "the slot was not loaded");
}

// The I2C page's Read Bytes and Write Bytes: eight chip registers from 0x80.
void BM_ReadBytes(benchmark::State& state) {
    std::uint8_t bytes[8] = {};
    for (auto _ : state)
        if (!ReadChipBytes(0x80, bytes))
            return Fail(state, "the read failed");
}

void BM_WriteBytes(benchmark::State& state) {
    std::uint8_t bytes[8] = {};
    if (!ReadChipBytes(0x80, bytes))
        return Fail(state, "the read failed");
    for (auto _ : state)
        if (!WriteChipBytes(0x80, bytes))
            return Fail(state, "the write failed");
}

// The EEPROM page's Download Firmware of a file of that many KiB: write pass and verify pass.
void BM_DownloadWithVerify(benchmark::State& state) {
    std::vector<std::uint8_t> image(static_cast<std::size_t>(state.range(0)) * 1024);
    std::mt19937 random(11);
    for (std::uint8_t& byte : image)
        byte = static_cast<std::uint8_t>(random());
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (DownloadFirmware(image).outcome != DownloadOutcome::Succeeded)
            return Fail(state, "the download did not succeed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Each byte is written once and read back once.
    state.counters["per_byte_ms"] =
        seconds * 1e3 / static_cast<double>(state.iterations()) / static_cast<double>(image.size());
}

BENCHMARK(BM_RefreshTick)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowerSwitchOn)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlotStore)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlotLoad)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBytes)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBytes)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadWithVerify)
    ->Arg(40)
    ->Arg(64)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    boardsim::Timing timing = boardsim::Timing::UsbFullSpeed;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const char* prefix = "--timing=";
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) {
            const auto chosen = boardsim::timingFromName(argv[i] + std::strlen(prefix));
            if (!chosen) {
                std::fprintf(stderr, "unknown timing %s\n", argv[i] + std::strlen(prefix));
                return 2;
            }
            timing = *chosen;
            continue;
        }
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    std::string directory = (std::filesystem::temp_directory_path() / "cb-seq-XXXXXX").string();
    if (::mkdtemp(directory.data()) == nullptr)
        return 1;
    ::setenv("PYXALINK_DEVICE_DIR", directory.c_str(), 1);
    int status = 1;
    {
        boardsim::BoardOptions options;
        options.timing = timing;
        boardsim::Board board(options);
        boardsim::Server server(board, directory);
        if (server.start() && ConnectBoard() == ConnectResult::Addressed) {
            std::printf("board timing: %s\n", boardsim::timingName(timing));
            benchmark::AddCustomContext("board timing", boardsim::timingName(timing));
            benchmark::RunSpecifiedBenchmarks();
            Pyxa_CloseUsbDevice();
            status = 0;
        } else {
            std::fprintf(stderr, "no simulated board to measure against\n");
        }
    }
    benchmark::Shutdown();
    std::filesystem::remove_all(directory);
    return status;
}
