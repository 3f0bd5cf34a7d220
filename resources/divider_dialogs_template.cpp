// SPDX-License-Identifier: MIT
#include "resources/divider_dialogs_template.h"

#include "framework/constants.h"

namespace {

// The labels are wider than their classic sizes: the stand-in dialog font runs wider than the
// original 8-point face, and the texts must show whole.

using K = ControlKind;

// For the M and N lists: a scroll bar, with the list's height left to be fitted to whole rows.
constexpr unsigned kListStyle = style::VScroll;
// The P0 and P1 lists keep exactly the height given in the template, even if the last row shows in
// part.
constexpr unsigned kPostDividerListStyle = style::VScroll | style::NoIntegralHeight;

} // namespace

// The template is built at the first call and then lives to the end of the program, so callers may
// keep the reference. Control numbers are x, y, width and height in dialog units. The combo box's
// 104 includes its opened list, which is why it may exceed the dialog's own height of 46. The
// divisors are not part of the template.
const DialogTemplate& DividerMTemplate() {
    static const DialogTemplate tmpl{
        IDD_DIVIDER_M,
        "Divide M value",
        186,
        46,
        "MS Sans Serif",
        8,
        {
            {K::ComboBox, IDC_DIVIDER_LIST, "", 7, 22, 97, 104, kListStyle},
            {K::DefPushButton, IDOK, "OK", 129, 7, 50, 14},
            {K::PushButton, IDCANCEL, "Cancel", 129, 24, 50, 14},
            {K::TextLeft, IDC_STATIC, "Select Divide M value", 7, 7, 110, 8},
        },
    };
    return tmpl;
}

// Shares IDC_DIVIDER_LIST with the other divider dialogs, so the list has to be looked up within
// its own dialog.
const DialogTemplate& DividerNTemplate() {
    static const DialogTemplate tmpl{
        IDD_DIVIDER_N,
        "Divide N value",
        186,
        46,
        "MS Sans Serif",
        8,
        {
            {K::ComboBox, IDC_DIVIDER_LIST, "", 7, 22, 97, 102, kListStyle},
            {K::DefPushButton, IDOK, "OK", 129, 7, 50, 14},
            {K::PushButton, IDCANCEL, "Cancel", 129, 24, 50, 14},
            {K::TextLeft, IDC_STATIC, "Select Divide N value", 7, 7, 110, 8},
        },
    };
    return tmpl;
}

// The check box texts hold line breaks, which need MultiLine to show as separate lines; their
// heights allow for it, 26 units for three lines and 17 for two. A longer text needs a taller box,
// and the controls below moved down.
const DialogTemplate& DividerP0Template() {
    static const DialogTemplate tmpl{
        IDD_DIVIDER_P0,
        "Divider P0",
        213,
        97,
        "MS Sans Serif",
        8,
        {
            {K::CheckBox, IDC_P0_BYPASS_PLL,
             "Bypass PLL for post-divider P0:\nif checked input is CLKP/CLKN,\nif unchecked input "
             "is PLL clock",
             7, 7, 127, 26, style::MultiLine},
            {K::CheckBox, IDC_P0_POST_DIVIDER_ENABLE,
             "Post-divider P0 enable;\nIf un-checked, outputs YP[4:0] and YN[4:0] are disabled", 7,
             44, 199, 17, style::MultiLine},
            {K::ComboBox, IDC_DIVIDER_LIST, "", 7, 78, 150, 132, kPostDividerListStyle},
            {K::DefPushButton, IDOK, "OK", 156, 7, 50, 14},
            {K::PushButton, IDCANCEL, "Cancel", 156, 24, 50, 14},
            {K::TextLeft, IDC_STATIC, "Select P0 Divider Value", 7, 68, 110, 8},
        },
    };
    return tmpl;
}

// Laid out like P0 but with its own check box IDs, list position and height. IDC_P1_BYPASS_PLL has
// the same number, 1038, as IDC_P1_PHASE in the PLL settings dialog, so the ID identifies a
// control only together with its dialog.
const DialogTemplate& DividerP1Template() {
    static const DialogTemplate tmpl{
        IDD_DIVIDER_P1,
        "Divider P1",
        213,
        100,
        "MS Sans Serif",
        8,
        {
            {K::CheckBox, IDC_P1_BYPASS_PLL,
             "Bypass PLL for post-divider P1:\nIf checked input is CLKP/CLKN,\nIf unchecked input "
             "is PLL clock",
             7, 7, 127, 26, style::MultiLine},
            {K::CheckBox, IDC_P1_POST_DIVIDER_ENABLE,
             "Post-divider P1 enable;\nif un-checked, outputs YP[9:5] and YN[9:5] are disabled", 7,
             44, 199, 17, style::MultiLine},
            {K::ComboBox, IDC_DIVIDER_LIST, "", 7, 76, 145, 145, kPostDividerListStyle},
            {K::DefPushButton, IDOK, "OK", 156, 7, 50, 14},
            {K::PushButton, IDCANCEL, "Cancel", 156, 24, 50, 14},
            {K::TextLeft, IDC_STATIC, "Select P1 Divider Value", 7, 66, 110, 8},
        },
    };
    return tmpl;
}
