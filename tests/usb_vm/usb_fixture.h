// SPDX-License-Identifier: MIT
// What every USB case shares: the simulated board behind the gadget (absent on a desktop with a
// real bridge), a connection opened per case, and captured trace lines.
#pragma once

#include "tests/usb_vm/gadget_link.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace usbvm {

// The gadget driving the simulated board, or null when a real bridge is under test.
GadgetLink* simulatedBoard();
void setSimulatedBoard(GadgetLink* board);

// How long a device takes to appear on or leave the bus after plug or unplug.
inline constexpr int kBusChangeTimeoutMs = 20000;

// Everything the call writes to standard output (the library's trace lines).
std::string captureStdout(const std::function<void()>& call);

// Run as "pyxa-usb-test --hold-bridge": opens the bridge, reports "open <result> <last error>"
// on standard error, holds the bridge until standard input ends, closes it.
inline constexpr const char* kHoldBridgeOption = "--hold-bridge";
int holdBridge();

// This program started again as a holder; reports what its open gave and holds the bridge
// until release() or destruction.
class HoldInAnotherProcess {
public:
    HoldInAnotherProcess();
    ~HoldInAnotherProcess() { release(); }
    HoldInAnotherProcess(const HoldInAnotherProcess&) = delete;
    HoldInAnotherProcess& operator=(const HoldInAnotherProcess&) = delete;
    int opened = -1;
    int lastError = -1;
    int release(); // its exit status

private:
    int m_pid = -1;
    int m_stdin = -1;
};

// A case against the bridge, real or simulated: opened before, closed after. Nothing in it may
// change what a real board holds.
class UsbCase : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The chip's device address as port 3's strap bits give it.
    int chipAddress();
};

// A case that needs the simulated board: skipped with a real bridge. The board is on the bus,
// its log empty and no fault armed when the case starts.
class BoardCase : public UsbCase {
protected:
    void SetUp() override;
    GadgetLink& board() { return *simulatedBoard(); }
};

} // namespace usbvm
