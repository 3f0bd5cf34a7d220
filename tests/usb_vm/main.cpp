// SPDX-License-Identifier: MIT
// pyxa-usb-test: the library's USB path against a bridge on this machine's USB stack. With
// --gadget it first starts the simulated board as a USB gadget and runs every case; without,
// it tests a real bridge with the cases that leave the board as it was.
#include "tests/support/sim/sim_board.h"
#include "tests/usb_vm/gadget_link.h"
#include "tests/usb_vm/usb_fixture.h"

#include <pyxalink/pyxalink.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: pyxa-usb-test [--gadget PROGRAM [--gadget-arg ARG]...] [--bench N] [gtest options]\n"
    "  --gadget PROGRAM   start PROGRAM (pyxa-usb-gadget) and test against its simulated board\n"
    "  --gadget-arg ARG   one more argument for PROGRAM (repeatable)\n"
    "  --bench N          afterwards, time N port reads per path and print the round trip\n";

struct Settings {
    std::string gadget;
    std::vector<std::string> gadgetArgs{"--straps", "2"};
    int benchRequests = 0;
};

bool parseArguments(int argc, char** argv, Settings& s) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--gadget" && hasValue)
            s.gadget = argv[++i];
        else if (arg == "--gadget-arg" && hasValue)
            s.gadgetArgs.push_back(argv[++i]);
        else if (arg == "--bench" && hasValue)
            s.benchRequests = std::atoi(argv[++i]);
        else
            return false;
    }
    return s.benchRequests >= 0 && s.benchRequests <= 1'000'000;
}

// Microseconds per request over `n` port reads from the bridge Pyxa_OpenUsbDevice finds now;
// negative when it does not open or a read fails. `trace` gets the open's trace lines.
double roundTrip(int n, std::string& trace) {
    int opened = 1;
    trace = usbvm::captureStdout([&] { opened = Pyxa_OpenUsbDevice(); });
    if (opened != 0)
        return -1;
    unsigned char value = 0;
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    for (int i = 0; i < n && ok; ++i)
        ok = Pyxa_ReadPort(0, &value) == 0;
    const std::chrono::duration<double, std::micro> spent =
        std::chrono::steady_clock::now() - start;
    Pyxa_CloseUsbDevice();
    return ok ? spent.count() / n : -1;
}

std::string figure(double us) {
    char buf[32];
    if (us < 0)
        return "failed";
    std::snprintf(buf, sizeof buf, "%.1f us", us);
    return buf;
}

// The USB round trip, and with the simulated board the socket path's beside it: the gadget
// leaves the bus so that the same library finds a socket board instead.
void benchmark(int n, usbvm::GadgetLink* gadget) {
    std::string trace;
    const double usb = roundTrip(n, trace);
    std::string line = "USBVM BENCH: " + std::to_string(n) + " port reads each, usb " + figure(usb);
    if (gadget && gadget->run("unplug") &&
        usbvm::waitForBridge(false, usbvm::kBusChangeTimeoutMs)) {
        double socket = -1;
        {
            testsupport::SimBoard sim;
            socket = roundTrip(n, trace);
            if (trace.find("DeviceName = (" + sim.socketPath() + ")") == std::string::npos)
                socket = -1;
        }
        line += ", socket " + figure(socket);
        gadget->run("plug");
        usbvm::waitForBridge(true, usbvm::kBusChangeTimeoutMs);
    }
    std::printf("%s per request\n", line.c_str());
}

} // namespace

int main(int argc, char** argv) {
    // The other process of the exclusivity case (usbvm::HoldInAnotherProcess).
    if (argc == 2 && std::strcmp(argv[1], usbvm::kHoldBridgeOption) == 0)
        return usbvm::holdBridge();
    testing::InitGoogleTest(&argc, argv);
    Settings settings;
    if (!parseArguments(argc, argv, settings)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);

    // Only the bridge under test may answer: no socket board of the user's is looked at.
    char deviceDir[] = "/tmp/pyxa-usb-test-XXXXXX";
    if (!::mkdtemp(deviceDir)) {
        std::perror("mkdtemp");
        return 1;
    }
    ::setenv("PYXALINK_DEVICE_DIR", deviceDir, 1);

    usbvm::GadgetLink gadget;
    if (!settings.gadget.empty()) {
        std::string error;
        if (!gadget.start(settings.gadget, settings.gadgetArgs, error) ||
            !usbvm::waitForBridge(true, usbvm::kBusChangeTimeoutMs)) {
            std::printf("pyxa-usb-test: %s\n",
                        error.empty() ? "the gadget never appeared on the bus" : error.c_str());
            std::printf("USBVM RESULT: 0 passed, 1 failed\n");
            ::rmdir(deviceDir);
            return 1;
        }
        usbvm::setSimulatedBoard(&gadget);
    } else if (!usbvm::bridgeOnBus()) {
        std::printf("pyxa-usb-test: no bridge on the bus; is it plugged in?\n");
    }

    int result = RUN_ALL_TESTS();
    if (settings.benchRequests > 0)
        benchmark(settings.benchRequests, usbvm::simulatedBoard());
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    std::printf("USBVM RESULT: %d passed, %d failed, %d skipped\n", run.successful_test_count(),
                run.failed_test_count(), run.skipped_test_count());
    std::fflush(stdout);
    ::rmdir(deviceDir);
    return result;
}
