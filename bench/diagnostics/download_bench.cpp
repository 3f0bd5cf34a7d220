// SPDX-License-Identifier: MIT
// Firmware downloads of 1, 8, 40 and 64 KiB through the EEPROM page on a sheet that is exposed and
// painted, as a user sees it (the status line and the progress bar repainted as the download
// goes), beside the same requests made straight through the library: what is left over is the
// page's own cost, most of it the bar's 200 repaints.
#include "boardsim/board.h"
#include "boardsim/server.h"
#include "framework/afx.h"
#include "model/bus_addressing.h"
#include "pages/diagnostics/eeprom_diag_page.h"
#include "resources/eeprom_diag_ids.h"

#include <pyxalink/pyxalink.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProgressBar>
#include <QWindow>

#include "bench/support/run_stats.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

constexpr int kSizesKiB[] = {1, 8, 40, 64};

struct Bench {
    std::map<int, std::vector<unsigned char>> images; // by size in KiB
    std::map<int, std::string> imagePaths;
    int sizeKiB = 0; // the file the open-file seam hands out
    EepromDiag* page = nullptr;
    QString lastMessage;
    int barChanges = 0;
    int barPaints = 0;
};

class PaintCounter : public QObject {
public:
    explicit PaintCounter(int& paints) : m_paints(paints) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++m_paints;
        return false;
    }

private:
    int& m_paints;
};

// Returns once the window is on screen and its first frame painted, or false after 5 s.
bool WaitUntilExposed(QWidget* window) {
    QElapsedTimer waited;
    waited.start();
    while (!(window->windowHandle() && window->windowHandle()->isExposed())) {
        if (waited.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return true;
}

Bench* g_bench = nullptr;

struct Pair {
    double bareMs = 0;
    double pageMs = 0;
};
std::map<int, Pair> g_results; // by size in KiB, medians

// One download through the page, by its button; false when it did not succeed.
bool PageDownload(int kib) {
    static QAbstractButton* button = g_bench->page->GetSafeHwnd()->findChild<QAbstractButton*>(
        QString::number(IDC_DOWNLOAD_FIRMWARE));
    g_bench->sizeKiB = kib;
    g_bench->lastMessage.clear();
    g_bench->barChanges = 0;
    g_bench->barPaints = 0;
    button->click();
    return g_bench->lastMessage == "Firmware download successfull!";
}

// The requests the page makes, with nothing around them.
bool BareRoundTrips(int kib) {
    const std::vector<unsigned char>& image = g_bench->images[kib];
    const int size = static_cast<int>(image.size());
    unsigned char scratch = 0;
    Pyxa_SetI2CDeviceAddress(0xA0, kModeEepromSlow);
    Pyxa_ReadI2C(0, 1, &scratch);
    bool ok = true;
    for (int n = 0; ok && n < size; ++n) {
        ok = Pyxa_WriteI2C(n, 1, &image[n]) == 0;
    }
    for (int n = 0; ok && n < size; ++n) {
        unsigned char v = 0;
        ok = Pyxa_ReadI2C(n, 1, &v) == 0 && v == image[n];
    }
    Pyxa_SetI2CDeviceAddress(static_cast<int>(g_chipAddress), g_busMode);
    Pyxa_ReadI2C(size & 0xFFFF, 1, &scratch);
    return ok;
}

// The two in turns, so that a machine whose load changes slows both alike; the iteration's time
// is the page's. Counters: the medians, their ratio and the page's time beyond the round trips.
void BM_DownloadBesideBareRoundTrips(benchmark::State& state) {
    const int kib = static_cast<int>(state.range(0));
    std::vector<double> bare;
    std::vector<double> page;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const bool bareOk = BareRoundTrips(kib);
        auto end = std::chrono::steady_clock::now();
        bare.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        start = std::chrono::steady_clock::now();
        const bool pageOk = PageDownload(kib);
        end = std::chrono::steady_clock::now();
        page.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        if (!bareOk || !pageOk) {
            state.SkipWithError("a download did not succeed");
            break;
        }
        state.SetIterationTime(page.back() / 1e3);
    }
    const Pair result{benchsupport::Median(bare), benchsupport::Median(page)};
    g_results[kib] = result;
    state.counters["bare_ms"] = result.bareMs;
    state.counters["page_ms"] = result.pageMs;
    benchsupport::SetPairedRatio(state, page, bare);
    state.counters["overhead_ms"] = result.pageMs - result.bareMs;
    state.counters["bar_changes"] = g_bench->barChanges;
    state.counters["bar_paints"] = g_bench->barPaints;
}

// The download's fixed cost on its own: the status line shown twice and the bar's 201 changes,
// each painted at once as the page does, with no request in between.
void BM_StatusAndBarRepaints(benchmark::State& state) {
    QWidget* pageWindow = g_bench->page->GetSafeHwnd();
    auto* bar = pageWindow->findChild<QProgressBar*>(QString::number(IDC_DOWNLOAD_PROGRESS));
    auto* status = pageWindow->findChild<QWidget*>(QString::number(IDC_DOWNLOAD_STATUS));
    for (auto _ : state) {
        bar->show();
        for (const char* text : {"Writing...", "Verifying..."}) {
            status->setProperty("text", QString::fromLatin1(text));
            status->repaint();
            for (int percent = 0; percent <= 100; ++percent) {
                bar->setValue(percent);
                bar->repaint();
            }
        }
        bar->hide();
    }
}

BENCHMARK(BM_StatusAndBarRepaints)->Repetitions(9)->UseRealTime()->Unit(benchmark::kMillisecond);
// Fewer turns for the longer downloads: a 64 KiB turn takes about 6 s.
BENCHMARK(BM_DownloadBesideBareRoundTrips)
    ->Arg(1)
    ->Iterations(21)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadBesideBareRoundTrips)
    ->Arg(8)
    ->Iterations(11)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadBesideBareRoundTrips)
    ->Arg(40)
    ->Arg(64)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The page and the bare round trips in turns on one core, the board's thread with them, so
    // that the scheduler spreading one over idle cores and not the other does not make the ratio.
    const int cpu = benchsupport::BenchCpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    benchsupport::AddConditions(::sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1);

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
    std::mt19937 random(7);
    for (const int kib : kSizesKiB) {
        std::vector<unsigned char>& image = bench.images[kib];
        image.resize(static_cast<std::size_t>(kib) * 1024);
        for (unsigned char& c : image)
            c = static_cast<unsigned char>(random());
        bench.imagePaths[kib] = directory + "/OrvaneFw-" + std::to_string(kib) + "k.bin";
        std::ofstream(bench.imagePaths[kib], std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
    }
    g_bench = &bench;

    CurrentSeams().openFile = [&](const OpenFileRequest&) {
        return std::optional<QString>(QString::fromStdString(bench.imagePaths[bench.sizeKiB]));
    };
    CurrentSeams().messageBox = [&](const QString& text, unsigned) {
        bench.lastMessage = text;
        return IDOK;
    };

    EepromDiag page;
    bench.page = &page;
    CPropertySheet sheet("Clockbench");
    sheet.AddPage(&page);
    bool exposed = false;
    CurrentSeams().modalRun = [&](CWnd&) {
        auto* bar =
            page.GetSafeHwnd()->findChild<QProgressBar*>(QString::number(IDC_DOWNLOAD_PROGRESS));
        QObject::connect(bar, &QProgressBar::valueChanged, [&] { ++bench.barChanges; });
        PaintCounter paints(bench.barPaints);
        bar->installEventFilter(&paints);
        // The run starts inside the sheet's modal loop, before its window is on screen: until
        // it is, a repaint paints nothing and the download would be timed without its cost.
        exposed = WaitUntilExposed(page.GetSafeHwnd()->window());
        if (exposed) {
            std::fflush(stdout);
            benchmark::RunSpecifiedBenchmarks();
        }
        sheet.EndDialog(IDCANCEL);
    };
    sheet.DoModal();
    ResetSeams();

    Pyxa_CloseUsbDevice();
    server.stop();
    std::filesystem::remove_all(directory);

    if (!exposed) {
        std::fprintf(stderr, "the sheet was never exposed\n");
        return 1;
    }
    std::printf("\nmedians of each size's turns; overhead = through the page - bare\n"
                "  size   bare round trips   through the page   page/bare   overhead\n");
    for (const auto& [kib, r] : g_results)
        std::printf("%3d KiB   %13.1f ms   %13.1f ms   %9.3f   %+6.1f ms\n", kib, r.bareMs,
                    r.pageMs, r.pageMs / r.bareMs, r.pageMs - r.bareMs);
    benchmark::Shutdown();
    return 0;
}
