// SPDX-License-Identifier: MIT
#include "tests/framework/test_dialog.h"

// Supplies the one template that the tests' dialog is built from by default. It is made on the
// first call and shared by later callers, so treat it as read-only. The order of the controls
// carries meaning: the radio group begins at A with GroupStart and runs through B and C, and the
// check box after them starts a new group, which ends theirs.
const DialogTemplate& TestTemplate() {
    using K = ControlKind;
    // The covered button spans 150 to 190 across and 70 to 84 down; the text over it spans the
    // same width and 72 to 82, so a click at the button's centre meets the text first.
    static const DialogTemplate tmpl{
        9001,
        "Test dialog",
        200,
        160,
        "MS Sans Serif",
        8,
        {
            {K::TextRight, IDC_STATIC, "Name", 4, 10, 30, 8},
            {K::Edit, IDC_NAME, "", 40, 8, 60, 12, style::AutoHScroll},
            {K::Edit, IDC_FIRST, "", 40, 24, 40, 12, style::Digits},
            {K::Edit, IDC_SECOND, "", 40, 40, 40, 12},
            {K::CheckBox, IDC_FLAG, "Flag", 40, 56, 50, 10},
            {K::RadioButton, IDC_RADIO_A, "A", 110, 8, 30, 10, style::GroupStart},
            {K::RadioButton, IDC_RADIO_B, "B", 110, 20, 30, 10},
            {K::RadioButton, IDC_RADIO_C, "C", 110, 32, 30, 10},
            {K::CheckBox, IDC_AFTER, "After", 110, 44, 50, 10, style::GroupStart},
            {K::DefPushButton, IDOK, "OK", 145, 120, 50, 14},
            {K::PushButton, IDCANCEL, "Cancel", 145, 138, 50, 14},
            {K::PushButton, IDC_COUNT, "Count\nclicks", 4, 120, 50, 27, style::MultiLine},
            {K::Picture, IDC_PICTURE, "", 60, 120, 20, 20, style::Notify | style::Sunken},
            {K::ComboBox, IDC_LIST, "", 4, 72, 80, 60, style::VScroll},
            {K::TextCenter, IDC_LABEL, "Label", 90, 72, 50, 8},
            {K::ProgressBar, IDC_PROGRESS, "", 4, 100, 100, 10},
            {K::TextLeft, IDC_LAMP, "", 90, 90, 12, 12},
            // A button under a group box and a plain text: both let clicks through.
            {K::PushButton, IDC_COVERED, "Under", 150, 70, 40, 14},
            {K::GroupBox, IDC_STATIC, "Group", 145, 60, 50, 40},
            {K::TextLeft, IDC_STATIC, "over the button", 150, 72, 40, 10},
        },
    };
    return tmpl;
}
