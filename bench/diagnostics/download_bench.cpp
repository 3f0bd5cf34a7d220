// SPDX-License-Identifier: MIT
// A 40 KiB firmware download through the EEPROM page, progress bar and status line live on a shown
// sheet, beside the same requests made straight through the library: what is left over is the
// page's own cost.
#include "boardsim/board.h"
#include "boardsim/server.h"
#include "framework/afx.h"
#include "model/bus_addressing.h"
#include "pages/diagnostics/eeprom_diag_page.h"
#include "resources/eeprom_diag_ids.h"

#include <pyxalink/pyxalink.h>

#include <QAbstractButton>
#include <QApplication>
#include <QProgressBar>

#include "bench/support/run_stats.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kImageSize = 40 * 1024;

struct Bench {
    std::vector<unsigned char> image;
    std::string imagePath;
    EepromDiag* page = nullptr;
    QString lastMessage;
    int barChanges = 0;
};

Bench* g_bench = nullptr;

void BM_PageDownload(benchmark::State& state) {
    auto* button = g_bench->page->GetSafeHwnd()->findChild<QAbstractButton*>(
        QString::number(IDC_DOWNLOAD_FIRMWARE));
    for (auto _ : state) {
        g_bench->lastMessage.clear();
        g_bench->barChanges = 0;
        button->click();
        if (g_bench->lastMessage != "Firmware download successfull!") {
            state.SkipWithError("the download did not succeed");
            break;
        }
    }
    state.counters["bar_changes"] = g_bench->barChanges;
}

// The requests the page makes, with nothing around them.
void BM_BareRoundTrips(benchmark::State& state) {
    const std::vector<unsigned char>& image = g_bench->image;
    for (auto _ : state) {
        unsigned char scratch = 0;
        Pyxa_SetI2CDeviceAddress(0xA0, kModeEepromSlow);
        Pyxa_ReadI2C(0, 1, &scratch);
        bool ok = true;
        for (int n = 0; ok && n < kImageSize; ++n) {
            ok = Pyxa_WriteI2C(n, 1, &image[n]) == 0;
        }
        for (int n = 0; ok && n < kImageSize; ++n) {
            unsigned char v = 0;
            ok = Pyxa_ReadI2C(n, 1, &v) == 0 && v == image[n];
        }
        Pyxa_SetI2CDeviceAddress(static_cast<int>(g_chipAddress), g_busMode);
        Pyxa_ReadI2C(kImageSize & 0xFFFF, 1, &scratch);
        if (!ok) {
            state.SkipWithError("a bare round trip failed");
            break;
        }
    }
}

BENCHMARK(BM_BareRoundTrips)
    ->Iterations(1)
    ->Repetitions(9)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDownload)
    ->Iterations(1)
    ->Repetitions(9)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    std::string directory = std::filesystem::temp_directory_path().string() + "/cb-dl-XXXXXX";
    if (::mkdtemp(directory.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    boardsim::Board board;
    boardsim::Server server(board, directory);
    ::setenv("PYXALINK_DEVICE_DIR", directory.c_str(), 1);
    if (!server.start() || Pyxa_OpenUsbDevice() != 0) {
        std::fprintf(stderr, "no simulated board to measure against\n");
        return 1;
    }
    g_fastClock = 1;
    g_busMode = kModeChipFast;
    g_chipAddress = 0xD0;
    Pyxa_SetI2CDeviceAddress(0xD0, kModeChipFast);

    Bench bench;
    bench.image.resize(kImageSize);
    std::mt19937 random(7);
    for (unsigned char& c : bench.image)
        c = static_cast<unsigned char>(random());
    bench.imagePath = directory + "/OrvaneFw.bin";
    std::ofstream(bench.imagePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(bench.image.data()), kImageSize);
    g_bench = &bench;

    CurrentSeams().openFile = [&](const OpenFileRequest&) {
        return std::optional<QString>(QString::fromStdString(bench.imagePath));
    };
    CurrentSeams().messageBox = [&](const QString& text, unsigned) {
        bench.lastMessage = text;
        return IDOK;
    };

    benchsupport::RecordingReporter reporter;
    EepromDiag page;
    bench.page = &page;
    CPropertySheet sheet("Clockbench");
    sheet.AddPage(&page);
    CurrentSeams().modalRun = [&](CWnd&) {
        auto* bar =
            page.GetSafeHwnd()->findChild<QProgressBar*>(QString::number(IDC_DOWNLOAD_PROGRESS));
        QObject::connect(bar, &QProgressBar::valueChanged, [&] { ++bench.barChanges; });
        std::fflush(stdout);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        sheet.EndDialog(IDCANCEL);
    };
    sheet.DoModal();
    ResetSeams();

    Pyxa_CloseUsbDevice();
    server.stop();
    std::filesystem::remove_all(directory);

    auto bare = reporter.perIteration.find("BM_BareRoundTrips");
    auto viaPage = reporter.perIteration.find("BM_PageDownload");
    if (bare != reporter.perIteration.end() && viaPage != reporter.perIteration.end()) {
        const double b = benchsupport::Median(bare->second),
                     p = benchsupport::Median(viaPage->second);
        std::printf("\n%d bytes written and verified, median of %zu runs each\n"
                    "bare round trips %9.1f ms  (%.2f us per request)\n"
                    "through the page %9.1f ms\n"
                    "page/bare        %9.3f     (overhead %+.1f %%)\n",
                    kImageSize, bare->second.size(), b * 1e3, b * 1e6 / (2.0 * kImageSize + 2),
                    p * 1e3, p / b, (p / b - 1) * 100);
    }
    benchmark::Shutdown();
    return 0;
}
