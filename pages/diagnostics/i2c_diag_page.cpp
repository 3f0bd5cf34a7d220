// SPDX-License-Identifier: MIT
#include "pages/diagnostics/i2c_diag_page.h"

#include "model/bus_addressing.h"
#include "resources/i2c_diag_template.h"

#include <pyxalink/pyxalink.h>

#include <cstdint>

namespace {

constexpr int kFirstSubaddress = 0x80;
constexpr int kByteIds[I2cDiag::kByteCount] = {IDC_BYTE0, IDC_BYTE1, IDC_BYTE2, IDC_BYTE3,
                                               IDC_BYTE4, IDC_BYTE5, IDC_BYTE6, IDC_BYTE7};
constexpr int kWordIds[I2cDiag::kWordCount] = {IDC_WORD0, IDC_WORD1, IDC_WORD2, IDC_WORD3,
                                               IDC_WORD4, IDC_WORD5, IDC_WORD6};

// A field that does not start with a hexadecimal number sends 0.
std::uint32_t FieldValue(const QString& text) {
    return ParseHex(text).value_or(0);
}

// The word fields show and take each word with its two bytes exchanged.
std::uint16_t SwapBytes(std::uint32_t value) {
    return static_cast<std::uint16_t>(((value & 0xFF) << 8) | ((value >> 8) & 0xFF));
}

} // namespace

I2cDiag::I2cDiag() : CPropertyPage(I2cDiagTemplate(), "I2cDiag") {}

void I2cDiag::MapMessages() {
    OnClicked(IDC_READ_BYTES, &I2cDiag::OnReadBytes);
    OnClicked(IDC_WRITE_BYTES, &I2cDiag::OnWriteBytes);
    OnClicked(IDC_READ_WORDS, &I2cDiag::OnReadWords);
    OnClicked(IDC_WRITE_WORDS, &I2cDiag::OnWriteWords);
    OnClicked(IDC_CLOCK_100KHZ, &I2cDiag::OnClockChoice);
    OnClicked(IDC_CLOCK_400KHZ, &I2cDiag::OnClockChoice);
}

void I2cDiag::DoDataExchange(CDataExchange* dx) {
    for (int i = 0; i < kByteCount; ++i) {
        DDX_Text(dx, kByteIds[i], m_bytes[i]);
    }
    for (int i = 0; i < kWordCount; ++i) {
        DDX_Text(dx, kWordIds[i], m_words[i]);
    }
    DDX_Radio(dx, IDC_CLOCK_100KHZ, m_clockChoice);
}

void I2cDiag::OnReadBytes() {
    // Taken first so that the final exchange does not undo what was typed in the other fields.
    UpdateData(true);
    unsigned char buffer[kByteCount] = {};
    if (Pyxa_ReadI2C(kFirstSubaddress, kByteCount, buffer) != 0) {
        AfxMessageBox("Error Reading Orvane data bytes!");
        return;
    }
    for (int i = 0; i < kByteCount; ++i) {
        m_bytes[i] = FormatHex(buffer[i], 2);
    }
    UpdateData(false);
}

void I2cDiag::OnWriteBytes() {
    UpdateData(true);
    unsigned char buffer[kByteCount] = {};
    for (int i = 0; i < kByteCount; ++i) {
        buffer[i] = static_cast<unsigned char>(FieldValue(m_bytes[i]) & 0xFF);
    }
    if (Pyxa_WriteI2C(kFirstSubaddress, kByteCount, buffer) != 0) {
        AfxMessageBox("Error Writing Orvane data bytes!");
    }
}

void I2cDiag::OnReadWords() {
    UpdateData(true);
    unsigned short words[kWordCount] = {};
    if (Pyxa_ReadI2CWord(kFirstSubaddress, kWordCount, words) != 0) {
        AfxMessageBox("Error Reading Orvane data words!");
        return;
    }
    for (int i = 0; i < kWordCount; ++i) {
        m_words[i] = FormatHex(SwapBytes(words[i]), 4);
    }
    UpdateData(false);
}

void I2cDiag::OnWriteWords() {
    UpdateData(true);
    unsigned short words[kWordCount] = {};
    for (int i = 0; i < kWordCount; ++i) {
        words[i] = SwapBytes(FieldValue(m_words[i]));
    }
    if (Pyxa_WriteI2CWord(kFirstSubaddress, kWordCount, words) != 0) {
        AfxMessageBox("Error Writing Orvane data words!");
    }
}

void I2cDiag::OnClockChoice() {
    UpdateData(true);
    g_fastClock = m_clockChoice != 0 ? 1 : 0;
    // Without an answer from port 3 the straps are unknown: the chip keeps its current address.
    unsigned char port3 = 0;
    if (Pyxa_ReadPort(3, &port3) == 0) {
        g_chipAddress = ChipAddressFromPort3(port3);
    }
    g_busMode = ChipModeFromClock(g_fastClock);
    Pyxa_SetI2CDeviceAddress(static_cast<int>(g_chipAddress), g_busMode);
}
