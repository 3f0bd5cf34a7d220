// SPDX-License-Identifier: MIT
#include "tests/usb_vm/usb_fixture.h"

#include <pyxalink/pyxalink.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace usbvm {

namespace {
// Not owned here: the caller of setSimulatedBoard() must keep the object alive while cases run.
GadgetLink* g_board = nullptr;
} // namespace

GadgetLink* simulatedBoard() {
    return g_board;
}

void setSimulatedBoard(GadgetLink* board) {
    g_board = board;
}

int holdBridge() {
    const int opened = Pyxa_OpenUsbDevice();
    std::fprintf(stderr, "open %d %d\n", opened, Pyxa_GetLastError());
    std::fflush(stderr);
    char c;
    // The bytes themselves are ignored; only end of input, when the parent closes its end of the
    // pipe, or a read error ends the hold.
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    if (opened == 0)
        Pyxa_CloseUsbDevice();
    return opened;
}

HoldInAnotherProcess::HoldInAnotherProcess() {
    int in[2], err[2];
    // Close-on-exec keeps the child from inheriting the write end of its own standard input, which
    // would stop it from ever seeing end of input. The dup2 copies lose the flag and survive the
    // exec.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return;
    }
    std::fflush(stdout);
    m_pid = ::fork();
    if (m_pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO); // the library's trace lines
        ::dup2(err[1], STDERR_FILENO);
        ::execl("/proc/self/exe", "pyxa-usb-test", kHoldBridgeOption, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(err[1]);
    m_stdin = in[1];
    std::string report;
    char c;
    // Blocks until the child has tried its open, or has exited without a report. "open 1 16" then
    // gives opened 1 and lastError 16.
    while (::read(err[0], &c, 1) == 1 && c != '\n')
        report += c;
    ::close(err[0]);
    if (std::sscanf(report.c_str(), "open %d %d", &opened, &lastError) != 2)
        ADD_FAILURE() << "the holder reported \"" << report << "\"";
}

int HoldInAnotherProcess::release() {
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
    // Covers a failed pipe or fork and a repeated release; waitpid(-1) would reap any child of
    // this process.
    if (m_pid <= 0)
        return -1;
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string captureStdout(const std::function<void()>& call) {
    // Text buffered earlier must go out before the descriptor is switched, and the call's own text
    // before it is switched back.
    std::fflush(stdout);
    std::FILE* file = std::tmpfile();
    if (!file) {
        call();
        return {};
    }
    int saved = ::dup(STDOUT_FILENO);
    ::dup2(::fileno(file), STDOUT_FILENO);
    call();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::string text;
    std::rewind(file);
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;)
        text.append(buf, n);
    std::fclose(file);
    return text;
}

void UsbCase::SetUp() {
    if (GadgetLink* board = simulatedBoard()) {
        // A case that failed half-way may have left the board off the bus or a fault armed.
        ASSERT_TRUE(board->run("fail 0") && board->run("nack off") && board->run("plug"))
            << board->lastError();
        ASSERT_TRUE(waitForBridge(true, kBusChangeTimeoutMs)) << "the gadget is not on the bus";
    }
    ASSERT_EQ(Pyxa_OpenUsbDevice(), 0);
    if (GadgetLink* board = simulatedBoard()) {
        // Cleared after the open, so that a case's log holds only its own requests.
        ASSERT_TRUE(board->run("clear")) << board->lastError();
    }
}

void UsbCase::TearDown() {
    // Also runs after a failed or skipped SetUp, so the result is ignored.
    Pyxa_CloseUsbDevice();
}

void BoardCase::SetUp() {
    if (!simulatedBoard())
        GTEST_SKIP() << "needs the simulated board (run with --gadget)";
    UsbCase::SetUp();
}

int UsbCase::chipAddress() {
    unsigned char port3 = 0;
    EXPECT_EQ(Pyxa_ReadPort(3, &port3), 0);
    // The top two bits become the low address bits: 0x80 >> 6 is 2, giving 0xD2.
    return 0xD0 | (port3 >> 6);
}

} // namespace usbvm
