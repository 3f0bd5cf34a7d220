// SPDX-License-Identifier: MIT
#include "resources/eeprom_diag_template.h"

#include "framework/constants.h"

// Returns the one fixed layout of the EEPROM diagnostic page: address and data fields, three
// buttons, and a download area of status line, bar and progress text. The table is built on the
// first call and shared by every later one. The bar and its text start hidden while the status
// line does not, so the page itself has to show those two.
const DialogTemplate& EepromDiagTemplate() {
    using K = ControlKind;
    static const DialogTemplate tmpl{
        IDD_EEPROM_DIAG,
        "EEPROM Diag",
        291,
        177,
        "MS Sans Serif",
        8,
        {
            {K::TextRight, IDC_STATIC, "Address", 14, 30, 36, 8},
            {K::Edit, IDC_EEPROM_ADDRESS, "0000", 54, 28, 28, 12, style::AutoHScroll},
            {K::TextRight, IDC_STATIC, "Data", 14, 52, 36, 8},
            {K::Edit, IDC_EEPROM_DATA, "FF", 54, 50, 28, 12, style::AutoHScroll},
            {K::PushButton, IDC_READ_BYTE, "Read Byte", 118, 14, 73, 21},
            {K::PushButton, IDC_WRITE_BYTE, "Write Byte", 118, 42, 73, 21},
            {K::PushButton, IDC_DOWNLOAD_FIRMWARE, "Download Firmware", 118, 70, 73, 21},
            {K::TextLeft, IDC_DOWNLOAD_STATUS, "   ", 18, 128, 198, 8, style::NoWordWrap},
            {K::ProgressBar, IDC_DOWNLOAD_PROGRESS, "", 18, 140, 254, 14, style::Hidden},
            // Under the bar, shown with it.
            {K::TextLeft, IDC_DOWNLOAD_PROGRESS_TEXT, "", 18, 157, 254, 10,
             style::NoWordWrap | style::Hidden},
        },
    };
    return tmpl;
}
