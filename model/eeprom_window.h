// SPDX-License-Identifier: MIT
// A stretch of time in which the library is addressed to the board EEPROM instead of the chip.
// Nothing else may use the library meanwhile: the block-diagram page's tick asks IsOpen().
#pragma once

#include <cstdint>

class EepromWindow {
public:
    // Saves g_chipAddress, sets g_chipAddress = 0xA0 and g_busMode = mode, and addresses the
    // library to the EEPROM. The mode reaches the bridge only with a read: call Prime() before a
    // write unless the first transfer is itself a read.
    explicit EepromWindow(std::uint8_t mode);
    // Switches back (if not already done) with the closing read at the last sub-address given.
    ~EepromWindow();
    EepromWindow(const EepromWindow&) = delete;
    EepromWindow& operator=(const EepromWindow&) = delete;

    // One-byte read from the EEPROM whose value is discarded, so that the mode is in force.
    void Prime(int subaddress);
    // The chip sub-address of the closing one-byte read (0x80 unless changed).
    void SetClosingSubaddress(int subaddress) { m_closingSubaddress = subaddress; }
    // Restores g_chipAddress, sets g_busMode from the clock choice, re-addresses the library and
    // makes the one-byte chip read that carries the mode. Later calls do nothing.
    void Close();

    // True while any window is open.
    static bool IsOpen();

private:
    std::uint32_t m_savedAddress;
    int m_closingSubaddress = 0x80;
    bool m_open = true;
};

// The form that leaves the globals alone: the library goes to the EEPROM with mode 0x83, and back
// to g_chipAddress / g_busMode with a one-byte chip read at 0x80.
class EepromReadWindow {
public:
    EepromReadWindow();
    ~EepromReadWindow();
    EepromReadWindow(const EepromReadWindow&) = delete;
    EepromReadWindow& operator=(const EepromReadWindow&) = delete;

    void Close();

private:
    bool m_open = true;
};

// Re-addresses the library to g_chipAddress with the mode of the current clock choice (setting
// g_busMode) and makes the one-byte chip read at `subaddress` that carries the mode. False when
// that read failed.
bool ReturnToChip(int subaddress);

// A program killed inside an EEPROM window leaves the bridge in the EEPROM's mode, and a chip
// write carries no mode. So after a connect the bridge's mode counts as unknown until a read
// carries g_busMode; a chip write before that first makes the window's closing steps (the
// return to the chip with its one-byte read). Every front end's first chip write after a
// connect goes out under the chip's mode, and a sequence that reads first sends what it did.
// Only a read that succeeded counts: when the closing steps' read fails, the write is not sent
// (a real bridge would give it the EEPROM's two-byte sub-address).
void ForgetBridgeMode();  // the board was (re)connected
void BridgeModeCarried(); // a read carrying the current mode went through
// Before a chip write: false when the mode is unknown and the read that carries it failed;
// send nothing then.
bool EnsureChipMode();
bool ChipWriteWithheld(); // the last EnsureChipMode said so
