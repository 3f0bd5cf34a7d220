// SPDX-License-Identifier: MIT
#include "resources/orvane_template.h"

#include "framework/constants.h"

// Returns the layout of the block-diagram page, built on the first call and shared afterwards. The
// diagram picture covers nearly the whole 585 by 329 area, and the lamps, fields, buttons and
// switches are laid over it by coordinates, so moving the picture means moving them as well. No
// picture of a lamp or switch pair carries the Hidden style: until one of the two is hidden at run
// time, the later row covers the earlier.
const DialogTemplate& OrvaneTemplate() {
    using K = ControlKind;
    // Later controls lie above earlier ones: the diagram comes first, and each lamp and switch
    // picture pair shares one place with the template's second picture on top. Three sunken
    // boxes are wider than their classic sizes (their places are the classic ones), so that
    // their texts keep clear of the frame and of the lamp inside.
    constexpr unsigned clickable = style::Notify | style::Sunken;
    // Row order decides what is visible, so a row can't be moved freely. The USB lamp spans 54 to
    // 68 across and must follow its sunken label, which spans 52 to 159 and would otherwise cover
    // it; the label's text is right-aligned to stay off the lamp. AVDD lists its lit picture
    // first, unlike VDD1 and VDD2, so its dark one lies on top. The output lamps stand beside
    // their divider's button: 9 to 5 from 97 down to 148 next to P1, 4 to 0 from 173 down to 223
    // next to P0.
    static const DialogTemplate tmpl{
        IDD_ORVANE,
        "Orvane",
        585,
        329,
        "MS Sans Serif",
        8,
        {
            {K::Picture, IDC_BLOCK_DIAGRAM, ":/pictures/block_diagram.svg", 7, 7, 571, 314},
            {K::TextRight, IDC_STATIC, "USB communication error.", 52, 293, 107, 17, style::Sunken},
            {K::TextLeft, IDC_USB_ERROR_LED, "", 54, 295, 14, 14},
            {K::TextLeft, IDC_OUTPUT9_LED, "", 450, 97, 11, 11},
            {K::TextLeft, IDC_OUTPUT8_LED, "", 450, 107, 11, 11},
            {K::TextLeft, IDC_OUTPUT7_LED, "", 450, 117, 11, 11},
            {K::TextLeft, IDC_OUTPUT6_LED, "", 450, 127, 11, 11},
            {K::TextLeft, IDC_OUTPUT5_LED, "", 450, 137, 11, 11},
            {K::TextLeft, IDC_OUTPUT4_LED, "", 450, 173, 11, 11},
            {K::TextLeft, IDC_OUTPUT3_LED, "", 450, 183, 11, 11},
            {K::TextLeft, IDC_OUTPUT2_LED, "", 450, 192, 11, 11},
            {K::TextLeft, IDC_OUTPUT1_LED, "", 450, 202, 11, 11},
            {K::TextLeft, IDC_OUTPUT0_LED, "", 450, 212, 11, 11},
            {K::TextCenter, IDC_STATIC, "Frequency\n IN (Mhz)", 7, 86, 54, 23},
            {K::Edit, IDC_FREQ_IN, "", 7, 108, 54, 12, style::AutoHScroll},
            {K::Picture, IDC_STATIC, ":/pictures/formula.svg", 51, 145, 98, 39},
            {K::PushButton, IDC_DIVIDER_M, "Divider M", 180, 88, 48, 27, style::MultiLine},
            {K::PushButton, IDC_DIVIDER_N, "Divider N", 180, 122, 48, 27, style::MultiLine},
            {K::PushButton, IDC_PLL_SETTINGS, "PLL Settings", 207, 206, 56, 27, style::MultiLine},
            {K::PushButton, IDC_DIVIDER_P1, "Divider\nP1", 397, 98, 41, 55, style::MultiLine},
            {K::PushButton, IDC_DIVIDER_P0, "Divider\nP0", 397, 175, 41, 55, style::MultiLine},
            {K::TextCenter, IDC_STATIC, "Frequency\n OUT (Mhz)\nYP/N[10]", 522, 39, 56, 28},
            {K::Edit, IDC_FREQ_OUT10, "", 522, 66, 56, 12, style::AutoHScroll},
            {K::TextCenter, IDC_STATIC, "Frequency\n Out P1 (Mhz)", 522, 114, 56, 24},
            {K::Edit, IDC_FREQ_OUT_P1, "", 522, 137, 56, 12, style::AutoHScroll},
            {K::TextCenter, IDC_STATIC, "Frequency\n Out P0 (Mhz)", 522, 191, 56, 22},
            {K::Edit, IDC_FREQ_OUT_P0, "", 522, 212, 56, 12, style::AutoHScroll},
            {K::Picture, IDC_VDD1_DARK, ":/pictures/lamp_dark.svg", 72, 25, 11, 10},
            {K::Picture, IDC_VDD1_LIT, ":/pictures/lamp_bright.svg", 72, 25, 11, 10},
            {K::Picture, IDC_AVDD_LIT, ":/pictures/lamp_bright.svg", 152, 25, 11, 10},
            {K::Picture, IDC_AVDD_DARK, ":/pictures/lamp_dark.svg", 152, 25, 11, 10},
            {K::Picture, IDC_VDD2_DARK, ":/pictures/lamp_dark.svg", 110, 25, 11, 10},
            {K::Picture, IDC_VDD2_LIT, ":/pictures/lamp_bright.svg", 110, 25, 11, 10},
            {K::Picture, IDC_POWER_OFF, ":/pictures/power_switch_off.svg", 17, 17, 41, 43,
             clickable},
            {K::Picture, IDC_POWER_ON, ":/pictures/power_switch_on.svg", 17, 17, 41, 43, clickable},
            {K::Picture, IDC_I2C_ON, ":/pictures/i2c_switch_on.svg", 23, 215, 39, 43, clickable},
            {K::Picture, IDC_I2C_OFF, ":/pictures/i2c_switch_off.svg", 23, 215, 39, 43, clickable},
            {K::TextCenter, IDC_INDUCTOR_TEXT, "Static", 178, 194, 131, 10, style::Sunken},
            {K::TextLeft, IDC_OUTPUT10_LED, "", 466, 46, 11, 11},
            {K::TextRight, IDC_STATIC, "I2C communication error.", 169, 293, 107, 17,
             style::Sunken},
            {K::TextLeft, IDC_I2C_ERROR_LED, "", 171, 294, 14, 14},
            {K::TextLeft, IDC_PLL_LOCK_LED, "", 520, 283, 11, 11},
            {K::TextCenter, IDC_CHIP_PART_TEXT, "Static", 171, 72, 77, 10, style::Sunken},
            {K::CheckBox, IDC_FORCE_PLL_LOCK, "Force PLL Lock", 453, 268, 67, 14},
            {K::TextCenter, IDC_LOOP_FILTER_TEXT, "Using 400Khz Internal", 231, 22, 74, 17,
             style::Sunken | style::CenterVertical},
            // In the free space under the figure (its left edge), clear of every control.
            {K::TextLeft, IDC_NO_BOARD_HINT,
             "No board found. Connect the evaluation board, or run clockbench-sim in a terminal: "
             "it stands in for one.",
             67, 270, 380, 10, style::NoWordWrap | style::Hidden},
            // The line below it, clear of the lamps' labels.
            {K::TextLeft, IDC_VCO_WARNING, "", 67, 281, 380, 10, style::NoWordWrap | style::Hidden},
            // Beside the lamps' labels, under the figure's PLL.
            {K::PushButton, IDC_PLAN, "Plan\u2026", 290, 295, 50, 14, style::TabLast},
            {K::PushButton, IDC_RECORD, "Record\u2026", 346, 295, 62, 14, style::TabLast},
        },
    };
    // The table is static, so the reference stays valid after the return. It is const as well:
    // what changes while the program runs, such as the caption of the Record button, changes on
    // the controls and not here.
    return tmpl;
}
