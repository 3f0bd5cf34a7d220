// SPDX-License-Identifier: MIT
// The EEPROM diagnostic page: single bytes of the board EEPROM at a typed 16-bit address, and the
// download of a firmware image from EEPROM address 0 upward, verified by reading it back.
#pragma once

#include "framework/afx.h"

#include <cstdint>
#include <vector>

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

    // Both passes with the status line and the bar following them, the outcome box shown
    // inside the EEPROM window.
    void Download(const std::vector<std::uint8_t>& image);
    void SetStatus(const char* text);
    void SetProgress(int percent);

    CStatic m_status;
    CProgressCtrl m_progress;
    QString m_address = "0000";
    QString m_data = "FF";
    int m_progressShown = -1;  // the bar's position as last set, so unchanged values cost nothing
    KeepPainted m_keepPainted; // the whole window stays painted while the download runs
};
