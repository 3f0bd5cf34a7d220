// SPDX-License-Identifier: MIT
#include "resources/pll_settings_template.h"

#include "framework/constants.h"

const DialogTemplate& PllSettingsTemplate() {
    using K = ControlKind;
    // Three labels are wider than their classic sizes so that the wider stand-in font shows
    // them whole; so are the combo boxes, whose longest bandwidth entries must read whole in the
    // edit field, and with them the two frames and the dialog (every position is the classic one).
    static const DialogTemplate tmpl{
        IDD_PLL_SETTINGS,
        "PLL Settings",
        170,
        283,
        "MS Sans Serif",
        8,
        {
            {K::CheckBox, IDC_ENABLE_PLL, "Enable PLL", 18, 20, 53, 10},
            {K::GroupBox, IDC_STATIC, "Phase Selection", 7, 47, 156, 86},
            {K::CheckBox, IDC_PHASE_SELECT_ENABLE, "Phase select enable", 17, 60, 80, 10},
            {K::TextLeft, IDC_STATIC, "Select P0 Phase", 14, 75, 100, 8},
            {K::ComboBox, IDC_P0_PHASE, "", 13, 85, 142, 105, style::VScroll},
            {K::TextLeft, IDC_STATIC, "Select P1 Phase", 14, 102, 100, 8},
            {K::ComboBox, IDC_P1_PHASE, "", 13, 112, 142, 101, style::VScroll},
            // The lower frame carries the upper one's caption too.
            {K::GroupBox, IDC_STATIC, "Phase Selection", 7, 145, 156, 131},
            {K::TextLeft, IDC_STATIC, "PLL Bandwidth value", 14, 163, 100, 8},
            {K::ComboBox, IDC_PLL_BANDWIDTH, "", 13, 174, 142, 110, style::VScroll},
            {K::TextLeft, IDC_STATIC, "Set EVM DIP switch to the\nfollowing setting", 15, 193, 103,
             19, style::NoWordWrap},
            {K::Picture, IDC_DIP_SWITCH_PICTURE, ":/pictures/dip_158.svg", 41, 213, 68, 57},
            {K::DefPushButton, IDOK, "OK", 97, 7, 50, 14},
            {K::PushButton, IDCANCEL, "Cancel", 97, 24, 50, 14},
        },
    };
    return tmpl;
}
