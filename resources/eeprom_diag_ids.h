// SPDX-License-Identifier: MIT
// Control IDs of dialog 153, the EEPROM diagnostic page.
#pragma once

inline constexpr int IDD_EEPROM_DIAG = 153;

inline constexpr int IDC_READ_BYTE = 1054;
inline constexpr int IDC_WRITE_BYTE = 1055;
inline constexpr int IDC_EEPROM_ADDRESS = 1056;
inline constexpr int IDC_EEPROM_DATA = 1057;
inline constexpr int IDC_DOWNLOAD_FIRMWARE = 1068;
inline constexpr int IDC_DOWNLOAD_PROGRESS = 1069;
inline constexpr int IDC_DOWNLOAD_STATUS = 1070;
// Bytes, percentage and time left beside the bar while a download runs.
inline constexpr int IDC_DOWNLOAD_PROGRESS_TEXT = 1071;
