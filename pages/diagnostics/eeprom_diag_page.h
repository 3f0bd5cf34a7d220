// SPDX-License-Identifier: MIT
// The EEPROM diagnostic page: single bytes of the board EEPROM at a typed 16-bit address, and the
// download of a firmware image from EEPROM address 0 upward, verified by reading it back.
#pragma once

#include "framework/afx.h"

#include <vector>

class EepromWindow;

class EepromDiag : public CPropertyPage {
public:
    EepromDiag();

protected:
    void MapMessages() override;
    void DoDataExchange(CDataExchange* dx) override;
    bool OnInitDialog() override;

private:
    void OnReadByte();
    void OnWriteByte();
    void OnDownloadFirmware();

    // Both passes inside the open window; n ends at the byte count reached.
    void Download(const std::vector<unsigned char>& image);
    const char* WritePass(const std::vector<unsigned char>& image, unsigned& n);
    const char* VerifyPass(const std::vector<unsigned char>& image, unsigned& n);
    // Hides the bar, switches back (through window, or from the chip's own address when none was
    // opened) with the chip read at n, and leaves the status line idle.
    void EndDownload(EepromWindow* window, unsigned n);
    void SetStatus(const char* text);
    void SetProgress(int percent);

    CStatic m_status;
    CProgressCtrl m_progress;
    QString m_address = "0000";
    QString m_data = "FF";
    int m_progressShown = -1; // the bar's position as last set, so unchanged values cost nothing
};
