// SPDX-License-Identifier: MIT
#include "model/eeprom_window.h"

#include "model/bus_addressing.h"

namespace {

// Points the library at the EEPROM for the life of a window object and back at the chip when it
// closes. Each switch only sets address and mode in the library; a one-byte read, its value thrown
// away, then takes the mode to the bridge. The board's openWindows counts windows from constructor
// to Close, and bridgeModeUnknown makes EnsureChipMode go through ReturnToChip before a chip
// write.
void DiscardingRead(BoardState& board, int subaddress) {
    unsigned char scratch = 0;
    BoardReadI2C(board, subaddress, 1, &scratch);
    BridgeModeCarried(board);
}

} // namespace

void ForgetBridgeMode(BoardState& board) {
    board.bridgeModeUnknown = true;
}

void BridgeModeCarried(BoardState& board) {
    board.bridgeModeUnknown = false;
}

void EnsureChipMode(BoardState& board) {
    if (board.bridgeModeUnknown) {
        ReturnToChip(0x80, board);
    }
}

void ReturnToChip(int subaddress, BoardState& board) {
    board.busMode = ChipModeFromClock(board.fastClock);
    BoardSetI2CDeviceAddress(board, static_cast<int>(board.chipAddress), board.busMode);
    DiscardingRead(board, subaddress);
}

EepromWindow::EepromWindow(std::uint8_t mode, BoardState& board)
    : m_board(board), m_savedAddress(board.chipAddress) {
    ++m_board.openWindows;
    m_board.chipAddress = kEepromAddress;
    m_board.busMode = mode;
    BoardSetI2CDeviceAddress(m_board, static_cast<int>(kEepromAddress), mode);
}

EepromWindow::~EepromWindow() {
    Close();
}

void EepromWindow::Prime(int subaddress) {
    DiscardingRead(m_board, subaddress);
}

void EepromWindow::Close() {
    if (!m_open) {
        return;
    }
    m_open = false;
    // Must come before ReturnToChip, which addresses whatever chipAddress holds and would
    // otherwise stay on the EEPROM.
    m_board.chipAddress = m_savedAddress;
    ReturnToChip(m_closingSubaddress, m_board);
    // Counted down only after the closing read, so IsOpen stays true while the bus is still being
    // switched back.
    --m_board.openWindows;
}

bool EepromWindow::IsOpen(const BoardState& board) {
    return board.openWindows > 0;
}

EepromReadWindow::EepromReadWindow(BoardState& board) : m_board(board) {
    ++m_board.openWindows;
    BoardSetI2CDeviceAddress(m_board, static_cast<int>(kEepromAddress), kModeEepromFast);
}

EepromReadWindow::~EepromReadWindow() {
    Close();
}

void EepromReadWindow::Close() {
    if (!m_open) {
        return;
    }
    m_open = false;
    // The constructor left both members untouched, so they still hold the values to return to.
    BoardSetI2CDeviceAddress(m_board, static_cast<int>(m_board.chipAddress), m_board.busMode);
    DiscardingRead(m_board, 0x80);
    --m_board.openWindows;
}
