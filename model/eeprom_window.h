// SPDX-License-Identifier: MIT
// A stretch of time in which the library is addressed to the board EEPROM instead of the chip.
// Nothing else may use the board meanwhile: the block-diagram page's tick asks IsOpen().
#pragma once

#include "model/board_state.h"

#include <cstdint>

class EepromWindow {
public:
    // Saves the board's chip address, sets it to 0xA0 and its bus mode to mode, and addresses
    // the library to the EEPROM. The mode reaches the bridge only with a read: call Prime()
    // before a write unless the first transfer is itself a read.
    explicit EepromWindow(std::uint8_t mode, BoardState& board = ProgramBoard());
    // Switches back (if not already done) with the closing read at the last sub-address given.
    ~EepromWindow();
    EepromWindow(const EepromWindow&) = delete;
    EepromWindow& operator=(const EepromWindow&) = delete;

    // One-byte read from the EEPROM whose value is discarded, so that the mode is in force.
    void Prime(int subaddress);
    // The chip sub-address of the closing one-byte read (0x80 unless changed).
    void SetClosingSubaddress(int subaddress) { m_closingSubaddress = subaddress; }
    // Restores the chip address, sets the bus mode from the clock choice, re-addresses the
    // library and makes the one-byte chip read that carries the mode. Later calls do nothing.
    void Close();

    // True while any window is open on the board.
    static bool IsOpen(const BoardState& board = ProgramBoard());

private:
    BoardState& m_board;
    std::uint32_t m_savedAddress;
    int m_closingSubaddress = 0x80;
    bool m_open = true;
};

// The form that leaves the board's address and mode alone: the library goes to the EEPROM with
// mode 0x83, and back to them with a one-byte chip read at 0x80.
class EepromReadWindow {
public:
    explicit EepromReadWindow(BoardState& board = ProgramBoard());
    ~EepromReadWindow();
    EepromReadWindow(const EepromReadWindow&) = delete;
    EepromReadWindow& operator=(const EepromReadWindow&) = delete;

    void Close();

private:
    BoardState& m_board;
    bool m_open = true;
};

// Re-addresses the library to the board's chip address with the mode of its clock choice
// (setting its bus mode) and makes the one-byte chip read at `subaddress` that carries the mode.
void ReturnToChip(int subaddress, BoardState& board = ProgramBoard());

// A program killed inside an EEPROM window leaves the bridge in the EEPROM's mode, and a chip
// write carries no mode. So after a connect the bridge's mode counts as unknown until a read
// carries the bus mode; a chip write before that first makes the window's closing steps (the
// return to the chip with its one-byte read). Every front end's first chip write after a
// connect goes out under the chip's mode, and a sequence that reads first sends what it did.
void ForgetBridgeMode(BoardState& board = ProgramBoard());  // the board was (re)connected
void BridgeModeCarried(BoardState& board = ProgramBoard()); // a read carrying the mode went out
void EnsureChipMode(BoardState& board = ProgramBoard());    // before a chip write
