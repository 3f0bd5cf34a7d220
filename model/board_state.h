// SPDX-License-Identifier: MIT
// One board's state above the library: the host copy of its chip's registers, the chip's
// address, the bus mode and clock, the revision flag, the EEPROM-window bookkeeping, and the
// connection it goes through. Every operation takes the board it works on (its last parameter;
// the program's pages leave it out and work on the program's board); the program's
// RegisterImage, g_chipAddress, g_fastClock, g_busMode and g_revisionOne are the members of its
// one board, ProgramBoard().
#pragma once

#include <pyxalink/pyxalink.h>

#include <cstdint>
#include <string>

struct BoardState {
    std::uint8_t registerImage[8] = {};
    // The chip's device address as handed to the library (0xD0..0xD3; 0xA0 inside an EEPROM
    // window that saves the address).
    std::uint32_t chipAddress = 0;
    std::uint8_t fastClock = 0; // 1 = 400 kHz I2C clock, 0 = 100 kHz
    std::uint8_t busMode = 0;   // the mode byte handed over with chipAddress
    int revisionOne = 0;        // 1 when the last refresh found Revision = 1

    // The connection: the library's default one (the program's), or a board handle of its own
    // (ownConnection; handle null while closed).
    bool ownConnection = false;
    Pyxa_Board* handle = nullptr;

    int openWindows = 0;            // EEPROM windows open on this board
    bool bridgeModeUnknown = false; // no read has carried busMode since the connect
};

// The program's one board: the default connection of the library.
BoardState& ProgramBoard();

// The library's transfers on the board's connection: the default connection's functions, or the
// handle's; same results (0 or 1) and last error.
int BoardReadI2C(BoardState& board, int subaddress, int count, unsigned char* data);
int BoardWriteI2C(BoardState& board, int subaddress, int count, const unsigned char* data);
int BoardReadI2CWord(BoardState& board, int subaddress, int count, unsigned short* words);
int BoardWriteI2CWord(BoardState& board, int subaddress, int count, const unsigned short* words);
int BoardReadPort(BoardState& board, int port, unsigned char* value);
int BoardWritePort(BoardState& board, int port, int value);
int BoardSetI2CDeviceAddress(BoardState& board, int address, int mode);
// The reason of the board's last failure: its handle's, or the calling thread's for the default
// connection.
int BoardLastError(const BoardState& board);
// The path of the open device; empty when none is open.
std::string BoardDevicePath(BoardState& board);
// Opens the board's connection on devicePath (empty: the first that opens), waiting up to
// waitMs for a board in use when it has a connection of its own; 0 or 1 as the library.
int BoardOpen(BoardState& board, const std::string& devicePath, int waitMs = 0);
// Closes it; 1 when nothing was open.
int BoardClose(BoardState& board);
