// SPDX-License-Identifier: MIT
// Instructions of one second of the block-diagram page, counted by Valgrind's callgrind (run it
// through instructions.sh beside this file): the page's tick with the repaints it asks for, with
// a board whose state does not change and with no board at all, beside the tick's own transfers
// (eight byte reads and a port read) made bare. The board is a clockbench-sim of its own, outside
// the counted process, so that only the program's side is counted, all its threads included.
//
// Each phase is one dump of callgrind's counts, named after it; a phase runs `seconds` ticks.
// usage: valgrind --tool=callgrind diagram_instructions [seconds]
#include <pyxalink/pyxalink.h>

#include <QApplication>
#include <QWidget>

#include <valgrind/callgrind.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "model/bus_addressing.h"
#include "model/register_image.h"
#include "pages/diagram/orvane_page.h"
#include "tests/support/start_up.h"

extern char** environ;

namespace {

class CountedPage : public COrvane {
public:
    bool Create() {
        if (!CreateWindow(nullptr))
            return false;
        GetSafeHwnd()->show();
        return true;
    }
    // One second of the program: the tick, then the repaints it asked for.
    void Second() {
        OnTimer(1);
        QCoreApplication::processEvents();
    }
};

template <class Work> void Phase(const char* name, int seconds, Work work) {
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < seconds; ++i)
        work();
    CALLGRIND_DUMP_STATS_AT(name);
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string directory = (std::filesystem::temp_directory_path() / "cb-bench-XXXXXX").string();
    if (::mkdtemp(directory.data()) == nullptr)
        return 1;
    ::setenv("PYXALINK_DEVICE_DIR", directory.c_str(), 1);
    char* simArgv[] = {const_cast<char*>(CB_SIM), const_cast<char*>("--no-console"),
                       const_cast<char*>("--no-eeprom-file"), nullptr};
    pid_t sim = 0;
    if (posix_spawn(&sim, CB_SIM, nullptr, nullptr, simArgv, environ) != 0)
        return 1;
    const std::string socket = directory + "/board.sock";
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    int status = 1;
    {
        QApplication app(argc, argv);
        if (testsupport::ConnectAsStartUp()) {
            CountedPage page;
            if (page.Create()) {
                for (int i = 0; i < 3; ++i) // the first refresh and its repaints
                    page.Second();
                unsigned char image[8];
                unsigned char port = 0;
                Phase("transfers", seconds, [&] {
                    Pyxa_ReadI2C(0x80, 8, image);
                    Pyxa_ReadPort(0, &port);
                });
                Phase("steady-second", seconds, [&] { page.Second(); });
                ::kill(sim, SIGTERM); // the board goes
                ::waitpid(sim, nullptr, 0);
                sim = 0;
                for (int i = 0; i < 3; ++i) // the loss shown, the first reopens failed
                    page.Second();
                Phase("no-board-second", seconds, [&] { page.Second(); });
                status = 0;
            }
            Pyxa_CloseUsbDevice();
        }
    }
    if (sim != 0) {
        ::kill(sim, SIGTERM);
        ::waitpid(sim, nullptr, 0);
    }
    std::filesystem::remove_all(directory);
    return status;
}
