// SPDX-License-Identifier: MIT
// The I2C diagnostic page: raw byte and word transfers to the chip from sub-address 0x80, as
// hexadecimal text, and the choice of the I2C bus clock.
#pragma once

#include "framework/afx.h"

class I2cDiag : public CPropertyPage {
public:
    I2cDiag();

    static constexpr int kByteCount = 8;
    static constexpr int kWordCount = 7;

protected:
    void MapMessages() override;
    void DoDataExchange(CDataExchange* dx) override;

private:
    void OnReadBytes();
    void OnWriteBytes();
    void OnReadWords();
    void OnWriteWords();
    void OnClockChoice();

    QString m_bytes[kByteCount];
    QString m_words[kWordCount];
    // Index of the checked radio button: 0 = 100 kHz, 1 = 400 kHz.
    int m_clockChoice = 1;
};
