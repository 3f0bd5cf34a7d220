// SPDX-License-Identifier: MIT
#include "cli/session.h"

#include "ops/board_link.h"
#include "ops/chip_transfers.h"

#include <pyxalink/pyxalink.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

QuietLibrary::QuietLibrary(bool toStderr) {
    std::fflush(stdout);
    const int target = toStderr ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)
                                : open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (target < 0) {
        return;
    }
    m_saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (m_saved >= 0) {
        dup2(target, STDOUT_FILENO);
    }
    close(target);
}

QuietLibrary::~QuietLibrary() {
    if (m_saved < 0) {
        return;
    }
    std::fflush(stdout);
    dup2(m_saved, STDOUT_FILENO);
    close(m_saved);
}

Session::~Session() {
    if (m_open) {
        Pyxa_CloseUsbDevice();
    }
}

int Session::Open() {
    const std::string& device = m_options.device;
    ConnectResult connected;
    {
        QuietLibrary quiet(m_options.trace);
        connected = ConnectBoard(device);
    }
    switch (connected) {
    case ConnectResult::Addressed:
        break;
    case ConnectResult::NoBridge: {
        const int error = Pyxa_GetLastError();
        const std::string which = device.empty() ? "the board" : "'" + device + "'";
        if (error == EBUSY) {
            Note(which + " is in use by another program (clockbench or clockbench-cli); close it "
                         "and try again");
        } else if (device.empty()) {
            Note("no board found: no USB bridge and no simulated board opened");
        } else {
            Note("cannot open " + which + ": " +
                 (error != 0 ? std::strerror(error) : "no such device"));
        }
        return kExitNoBoard;
    }
    case ConnectResult::NoAddressPins:
        return Fail("connect", "the board did not answer the read of its address pins (port 3)");
    }
    m_open = true;
    // The program starts at 400 kHz; 100 kHz is the I2C page's clock choice made at once.
    if (!m_options.fastClock && !ChooseBusClock(false)) {
        return Fail("--clock 100",
                    "the board did not answer the read of its address pins (port 3)");
    }
    return kExitDone;
}

void Session::Print(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

void Session::PrintJson(const JsonWriter& json) {
    Print(json.str());
    std::fflush(stdout);
}

int Session::Fail(std::string_view operation, std::string_view what) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %.*s: %.*s\n", kProgramName.data(),
                 static_cast<int>(operation.size()), operation.data(),
                 static_cast<int>(what.size()), what.data());
    return kExitBoardFailed;
}

void Session::Note(std::string_view text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %.*s\n", kProgramName.data(), static_cast<int>(text.size()),
                 text.data());
}
