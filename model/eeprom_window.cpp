// SPDX-License-Identifier: MIT
#include "model/eeprom_window.h"

#include "model/bus_addressing.h"

#include <pyxalink/pyxalink.h>

namespace {

int g_openWindows = 0;
bool g_bridgeModeUnknown = false;
bool g_writeWithheld = false; // the last EnsureChipMode refused the write

// The mode counts as carried only by a read that went through: a request that failed may
// never have reached the bridge.
bool DiscardingRead(int subaddress) {
    unsigned char scratch = 0;
    if (Pyxa_ReadI2C(subaddress, 1, &scratch) != 0) {
        return false;
    }
    BridgeModeCarried();
    return true;
}

} // namespace

void ForgetBridgeMode() {
    g_bridgeModeUnknown = true;
}

void BridgeModeCarried() {
    g_bridgeModeUnknown = false;
}

bool EnsureChipMode() {
    g_writeWithheld = g_bridgeModeUnknown && !ReturnToChip(0x80);
    return !g_writeWithheld;
}

bool ChipWriteWithheld() {
    return g_writeWithheld;
}

bool ReturnToChip(int subaddress) {
    g_busMode = ChipModeFromClock(g_fastClock);
    Pyxa_SetI2CDeviceAddress(static_cast<int>(g_chipAddress), g_busMode);
    return DiscardingRead(subaddress);
}

EepromWindow::EepromWindow(std::uint8_t mode) : m_savedAddress(g_chipAddress) {
    ++g_openWindows;
    g_chipAddress = kEepromAddress;
    g_busMode = mode;
    Pyxa_SetI2CDeviceAddress(static_cast<int>(kEepromAddress), mode);
}

EepromWindow::~EepromWindow() {
    Close();
}

void EepromWindow::Prime(int subaddress) {
    DiscardingRead(subaddress);
}

void EepromWindow::Close() {
    if (!m_open) {
        return;
    }
    m_open = false;
    g_chipAddress = m_savedAddress;
    ReturnToChip(m_closingSubaddress);
    --g_openWindows;
}

bool EepromWindow::IsOpen() {
    return g_openWindows > 0;
}

EepromReadWindow::EepromReadWindow() {
    ++g_openWindows;
    Pyxa_SetI2CDeviceAddress(static_cast<int>(kEepromAddress), kModeEepromFast);
}

EepromReadWindow::~EepromReadWindow() {
    Close();
}

void EepromReadWindow::Close() {
    if (!m_open) {
        return;
    }
    m_open = false;
    Pyxa_SetI2CDeviceAddress(static_cast<int>(g_chipAddress), g_busMode);
    DiscardingRead(0x80);
    --g_openWindows;
}
