// SPDX-License-Identifier: MIT
#include "pages/diagnostics/i2c_diag_page.h"

#include "ops/chip_transfers.h"
#include "ops/recording.h"
#include "resources/i2c_diag_template.h"

#include <cstdint>

namespace {

// Carries hexadecimal text between the page's fields and the chip. The handlers first pull the
// controls into the members with UpdateData(true). The transfer handlers then make one block
// transfer from the first sub-address; reads format the result and push it back with
// UpdateData(false), while writes and the clock choice leave a matching script line in the
// recorder.
constexpr int kFirstSubaddress = 0x80;
// Entry i is paired with m_bytes[i] and with byte i of the transfer, so the order here decides
// which register a field shows.
constexpr int kByteIds[I2cDiag::kByteCount] = {IDC_BYTE0, IDC_BYTE1, IDC_BYTE2, IDC_BYTE3,
                                               IDC_BYTE4, IDC_BYTE5, IDC_BYTE6, IDC_BYTE7};
constexpr int kWordIds[I2cDiag::kWordCount] = {IDC_WORD0, IDC_WORD1, IDC_WORD2, IDC_WORD3,
                                               IDC_WORD4, IDC_WORD5, IDC_WORD6};

// A field that does not start with a hexadecimal number sends 0.
std::uint32_t FieldValue(const QString& text) {
    return ParseHex(text).value_or(0);
}

} // namespace

I2cDiag::I2cDiag() : CPropertyPage(I2cDiagTemplate(), "I2cDiag") {}

void I2cDiag::MapMessages() {
    OnClicked(IDC_READ_BYTES, &I2cDiag::OnReadBytes);
    OnClicked(IDC_WRITE_BYTES, &I2cDiag::OnWriteBytes);
    OnClicked(IDC_READ_WORDS, &I2cDiag::OnReadWords);
    OnClicked(IDC_WRITE_WORDS, &I2cDiag::OnWriteWords);
    // Both radio buttons share one handler, which learns the choice from the exchanged index.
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
    std::uint8_t buffer[kByteCount] = {};
    // On failure the members and the controls keep their earlier text, because nothing is
    // formatted before the transfer has succeeded.
    if (!ReadChipBytes(kFirstSubaddress, buffer)) {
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
    std::uint8_t buffer[kByteCount] = {};
    for (int i = 0; i < kByteCount; ++i) {
        // Only the low byte is sent: a field holding 1A5 sends A5.
        buffer[i] = static_cast<unsigned char>(FieldValue(m_bytes[i]) & 0xFF);
    }
    const bool written = WriteChipBytes(kFirstSubaddress, buffer);
    // Recorded even when the transfer failed, and before the error box holds up the handler.
    ProgramRecorder().Record("I2C Diag page: Write Bytes",
                             {"board.i2c.write(" + pyliteral::Hex(kFirstSubaddress) + ", " +
                              pyliteral::Bytes(buffer) + ")"});
    if (!written) {
        AfxMessageBox("Error Writing Orvane data bytes!");
    }
}

void I2cDiag::OnReadWords() {
    UpdateData(true);
    std::uint16_t words[kWordCount] = {};
    if (!ReadChipWords(kFirstSubaddress, words)) {
        AfxMessageBox("Error Reading Orvane data words!");
        return;
    }
    for (int i = 0; i < kWordCount; ++i) {
        // The swap puts the word's low byte in the leading digits: 0x3412 is shown as 1234.
        m_words[i] = FormatHex(SwapWordBytes(words[i]), 4);
    }
    UpdateData(false);
}

void I2cDiag::OnWriteWords() {
    UpdateData(true);
    std::uint16_t words[kWordCount] = {};
    std::string shown; // as the page and the module take them: the first register high
    for (int i = 0; i < kWordCount; ++i) {
        words[i] = SwapWordBytes(FieldValue(m_words[i]));
        // Swapping again undoes the swap above, so 1234 is sent as 0x3412 but recorded as 0x1234.
        shown += (i ? ", " : "") + pyliteral::Hex(SwapWordBytes(words[i]));
    }
    const bool written = WriteChipWords(kFirstSubaddress, words);
    ProgramRecorder().Record(
        "I2C Diag page: Write Words",
        {"board.i2c.write_words(" + pyliteral::Hex(kFirstSubaddress) + ", [" + shown + "])"});
    if (!written) {
        AfxMessageBox("Error Writing Orvane data words!");
    }
}

void I2cDiag::OnClockChoice() {
    UpdateData(true);
    ChooseBusClock(m_clockChoice != 0);
    ProgramRecorder().Record(m_clockChoice != 0 ? "I2C Diag page: 400 kHz"
                                                : "I2C Diag page: 100 kHz",
                             {m_clockChoice != 0 ? "board.clock = 400" : "board.clock = 100"});
}
