// SPDX-License-Identifier: MIT
// The EEPROM diagnostic page: single bytes of the board EEPROM at a typed 16-bit address, and the
// download of a firmware image from EEPROM address 0 upward, verified by reading it back.
#pragma once

#include "framework/afx.h"

#include <chrono>
#include <cstdint>
#include <vector>

// What the line beside the bar says after `done` of `total` bytes of a pass that has run for
// `elapsed`: "1024 of 4096 bytes (25%), about 3 s left"; the time left once a byte has taken
// measurable time.
QString DownloadProgressText(std::size_t done, std::size_t total,
                             std::chrono::milliseconds elapsed);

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
    // The line beside the bar.
    void SetProgressText(std::size_t done, std::size_t total);
    void ShowProgress(bool show);

    CStatic m_status;
    CProgressCtrl m_progress;
    CStatic m_progressText;
    std::chrono::steady_clock::time_point m_passStart;
    int m_textPercent = -1; // what the line beside the bar last showed
    QString m_textTimeLeft;
    QString m_address = "0000";
    QString m_data = "FF";
    int m_progressShown = -1;  // the bar's position as last set, so unchanged values cost nothing
    KeepPainted m_keepPainted; // the whole window stays painted while the download runs
};
