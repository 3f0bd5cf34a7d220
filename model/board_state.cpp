// SPDX-License-Identifier: MIT
#include "model/board_state.h"

#include "model/bus_addressing.h"
#include "model/register_image.h"

#include <cerrno>

namespace {
// Constant-initialised, so the program's names below are bound before any code runs.
constinit BoardState g_programBoard;
} // namespace

// These five names are references into the program's one board, so a store through g_busMode and
// one through ProgramBoard().busMode reach the same byte. Another BoardState has storage of its
// own that these names do not reach, so code that takes a board must use its members.
std::uint8_t (&RegisterImage)[8] = g_programBoard.registerImage;
std::uint32_t& g_chipAddress = g_programBoard.chipAddress;
std::uint8_t& g_fastClock = g_programBoard.fastClock;
std::uint8_t& g_busMode = g_programBoard.busMode;
int& g_revisionOne = g_programBoard.revisionOne;

BoardState& ProgramBoard() {
    return g_programBoard;
}

// ownConnection alone picks the call, here and in the transfers below; the handle is passed on
// even while it is null, and the library's result comes back unchanged.
int BoardReadI2C(BoardState& b, int subaddress, int count, unsigned char* data) {
    return b.ownConnection ? Pyxa_BoardReadI2C(b.handle, subaddress, count, data)
                           : Pyxa_ReadI2C(subaddress, count, data);
}

int BoardWriteI2C(BoardState& b, int subaddress, int count, const unsigned char* data) {
    return b.ownConnection ? Pyxa_BoardWriteI2C(b.handle, subaddress, count, data)
                           : Pyxa_WriteI2C(subaddress, count, data);
}

int BoardReadI2CWord(BoardState& b, int subaddress, int count, unsigned short* words) {
    return b.ownConnection ? Pyxa_BoardReadI2CWord(b.handle, subaddress, count, words)
                           : Pyxa_ReadI2CWord(subaddress, count, words);
}

int BoardWriteI2CWord(BoardState& b, int subaddress, int count, const unsigned short* words) {
    return b.ownConnection ? Pyxa_BoardWriteI2CWord(b.handle, subaddress, count, words)
                           : Pyxa_WriteI2CWord(subaddress, count, words);
}

int BoardReadPort(BoardState& b, int port, unsigned char* value) {
    return b.ownConnection ? Pyxa_BoardReadPort(b.handle, port, value) : Pyxa_ReadPort(port, value);
}

int BoardWritePort(BoardState& b, int port, int value) {
    return b.ownConnection ? Pyxa_BoardWritePort(b.handle, port, value)
                           : Pyxa_WritePort(port, value);
}

// Changes only what the library holds: the board's chipAddress and busMode stay as they were.
// EepromReadWindow relies on that to go back to them, while EepromWindow and ReturnToChip set
// busMode themselves.
int BoardSetI2CDeviceAddress(BoardState& b, int address, int mode) {
    return b.ownConnection ? Pyxa_BoardSetI2CDeviceAddress(b.handle, address, mode)
                           : Pyxa_SetI2CDeviceAddress(address, mode);
}

int BoardLastError(const BoardState& b) {
    if (!b.ownConnection) {
        return Pyxa_GetLastError();
    }
    // A closed handle: the failure of its open, which the thread holds.
    return b.handle ? Pyxa_BoardGetLastError(b.handle) : Pyxa_GetLastError();
}

std::string BoardDevicePath(BoardState& b) {
    char path[512] = {};
    const int failed = b.ownConnection ? Pyxa_BoardGetDevicePath(b.handle, path, sizeof path)
                                       : Pyxa_GetDevicePath(path, sizeof path);
    return failed ? std::string() : std::string(path);
}

// waitMs counts only for a board with its own connection; the default connection ignores it.
int BoardOpen(BoardState& b, const std::string& devicePath, int waitMs) {
    if (!b.ownConnection) {
        return devicePath.empty() ? Pyxa_OpenUsbDevice() : Pyxa_OpenDevice(devicePath.c_str());
    }
    // Releases an earlier handle before the next line overwrites the only copy kept here; the 1
    // returned when none was open does not matter.
    BoardClose(b);
    b.handle = Pyxa_BoardOpen(devicePath.c_str(), waitMs);
    return b.handle ? 0 : 1;
}

int BoardClose(BoardState& b) {
    if (!b.ownConnection) {
        return Pyxa_CloseUsbDevice();
    }
    if (!b.handle) {
        return 1;
    }
    Pyxa_BoardClose(b.handle);
    // Null marks the board as closed: a second BoardClose returns 1, and BoardLastError asks the
    // thread instead of a dead handle.
    b.handle = nullptr;
    return 0;
}
