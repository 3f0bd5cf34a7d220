// SPDX-License-Identifier: MIT
// The link to the board: opening the bridge and addressing the chip from its address pins, the
// refresh tick's reads, and the reconnect after a lost link. The pages, the command line and
// Python all go through these, so each sequence exists once.
#pragma once

#include "model/board_state.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Waits the given number of milliseconds. The pages pass their Sleep seam (which keeps the
// window painted), the command line a real sleep.
using WaitFn = std::function<void(int milliseconds)>;

// A real wait of the calling thread, for front ends without a window to keep painted.
void BlockingWait(int milliseconds);

enum class ConnectResult {
    Addressed,     // open; g_fastClock = 1, g_busMode = 0x82, g_chipAddress from port 3
    NoBridge,      // nothing opened (Pyxa_GetLastError tells why)
    InUse,         // nothing opened: the board is there but another program holds it
    NoAddressPins, // opened, but port 3 did not answer: closed again, globals untouched
};

// Opens the board's bridge at devicePath (a path as the device list gives it; empty = the first
// bridge that opens, as the program does), reads port 3 and addresses the library to the chip
// with the 400 kHz mode. Without the pins the chip's address is unknown and a guess would talk to
// whatever answers there, so the bridge is closed again. A board with a connection of its own
// waits up to waitMs for a board another program holds.
ConnectResult ConnectBoard(std::string_view devicePath = {}, BoardState& board = ProgramBoard(),
                           int waitMs = 0);

// Where the library looks for simulated boards, by its rule: $PYXALINK_DEVICE_DIR, else
// $XDG_RUNTIME_DIR/pyxalink, else /tmp/pyxalink-<uid>. For messages that say where nothing was
// found.
std::string SimulatedBoardDirectory();

// What the bridge said of a failed request, from Pyxa_GetLastError(): "no acknowledge" (EIO),
// "no answer in time" (ETIMEDOUT), "busy or powered down" (EBUSY), "a reply out of step"
// (EPROTO), else the system's text; empty for 0.
std::string RequestErrorText(int error);

// Why nothing opened after a connect gave NoBridge, in a person's words: the device that was
// tried (the one asked for, the one PYXALINK_DEVICE names, or the last the walk tried) and what
// stopped it. `error` is Pyxa_GetLastError() right after the connect.
std::string NoBoardText(std::string_view devicePath, int error);

// The one device every open of the library is limited to (PYXALINK_DEVICE, which
// `clockbench --device` sets); empty when any board will do.
std::string ChosenDevicePath();

// Every device path the library would try, in its order (Pyxa_ListDevices); nullopt when the
// library could not list them.
std::optional<std::vector<std::string>> ListDevicePaths();

// Board status port 0 as one read gave it; every state reads false when the read failed (lamps
// dark, switches off, PLL not locked).
struct PortStatus {
    std::optional<std::uint8_t> port0;

    bool powerOn() const { return port0 && !(*port0 & 0x02); }
    bool i2cSwitchClosed() const { return port0 && (*port0 & 0x40); }
    bool avddLit() const { return port0 && !(*port0 & 0x04); }
    bool vdd1Lit() const { return port0 && !(*port0 & 0x08); }
    bool vdd2Lit() const { return port0 && !(*port0 & 0x10); }
    bool pllLocked() const { return port0 && (*port0 & 0x20); }
};

// One port-0 read.
PortStatus ReadPortStatus(BoardState& board = ProgramBoard());

struct BoardStatus {
    bool imageRead = false; // RegisterImage now holds the chip's registers
    PortStatus port;
};

// The whole-image read, then the port-0 read, as the refresh tick makes them (the port is read
// whether or not the chip answered).
BoardStatus ReadBoardStatus(BoardState& board = ProgramBoard());

enum class TickOutcome {
    Refreshed,  // the image was read (first try, or after a reconnect) and then port 0
    ChipSilent, // the chip did not answer but the bridge did (port 3): nothing more was sent
    LinkLost,   // neither answered and the reconnect failed; the bridge is closed
};

struct TickResult {
    TickOutcome outcome = TickOutcome::LinkLost;
    bool reconnected = false; // Refreshed after a reconnect
    bool imageRead = false;   // RegisterImage holds the chip's registers
    bool inUse = false;       // LinkLost: the board is there but another program holds it
    PortStatus port;          // read when Refreshed
};

// The block-diagram page's refresh tick: the image read; when it fails, chipLost runs (the page
// blanks its displays before any wait), port 3 tells whether the bridge is still there, and
// otherwise the board is reconnected. Call it outside EEPROM windows only.
TickResult PollBoard(const WaitFn& wait, const std::function<void()>& chipLost = {},
                     std::string_view devicePath = {}, BoardState& board = ProgramBoard());
