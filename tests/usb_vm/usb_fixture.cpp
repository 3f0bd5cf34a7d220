// SPDX-License-Identifier: MIT
#include "tests/usb_vm/usb_fixture.h"

#include <pyxalink/pyxalink.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace usbvm {

namespace {
GadgetLink* g_board = nullptr;
} // namespace

GadgetLink* simulatedBoard() {
    return g_board;
}

void setSimulatedBoard(GadgetLink* board) {
    g_board = board;
}

std::string captureStdout(const std::function<void()>& call) {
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
        ASSERT_TRUE(board->run("clear")) << board->lastError();
    }
}

void UsbCase::TearDown() {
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
    return 0xD0 | (port3 >> 6);
}

} // namespace usbvm
