// SPDX-License-Identifier: MIT
#include "resources/orvane_registers_template.h"

#include "framework/constants.h"
#include "resources/orvane_registers_ids.h"

namespace {
// Lays out the register breakdown page as one constant table: an edit for each numeric register
// field, a check box for each output, and buttons that move whole register sets to and from the
// chip, the EEPROM and files. The edits all take this one style, which asks for digits because the
// page shows its fields in decimal. Control IDs tie the entries to the code that fills and reads
// them, while labels and frames share IDC_STATIC. The table holds layout only, with no register
// values or limits.
constexpr unsigned kEditStyle = style::Digits | style::AutoHScroll;
} // namespace

// The framed groups repeat one grid. Edits start 13 units below the top of their frame and follow
// every 18 units, so the P1 frame at 7 has them at 20, 38, 56 and 74. Labels start 3 units lower,
// centring 8-unit text on a 14-unit edit. The P0 group is the P1 group moved 157 units right (110
// becomes 267), and the PLL group is it moved 97 units down (20 becomes 117). To move a group,
// shift its frame, labels and edits by the same amount.
const DialogTemplate& OrvaneRegistersTemplate() {
    using K = ControlKind;
    // A new field needs an ID, a label and an edit here; an ID that the page binds but this table
    // lacks fails the start-up test. The Outputs frame is 100 units high, not 88, because output
    // 10 has a row of its own ending at 197, past the 192 where its neighbours end. That box is
    // centred: 356 + 25 = 381, the middle of a frame running from 321 to 441. Buttons stand in two
    // columns, at 326 and 456, with reading and loading on the left and writing and saving on the
    // right.
    static const DialogTemplate tmpl{
        IDD_ORVANE_REGISTERS,
        "Register Breakdown",
        588,
        278,
        "MS Sans Serif",
        8,
        {
            {K::GroupBox, IDC_STATIC, "P1", 7, 7, 150, 88},
            {K::TextRight, IDC_STATIC, "Phase Select P1", 14, 23, 92, 8},
            {K::Edit, IDC_REG_PHASE_SELECT_P1, "", 110, 20, 40, 14, kEditStyle},
            {K::TextRight, IDC_STATIC, "Divider P1", 14, 41, 92, 8},
            {K::Edit, IDC_REG_DIVIDER_P1, "", 110, 38, 40, 14, kEditStyle},
            {K::TextRight, IDC_STATIC, "P1 Bypass PLL", 14, 59, 92, 8},
            {K::Edit, IDC_REG_P1_BYPASS_PLL, "", 110, 56, 40, 14, kEditStyle},
            {K::TextRight, IDC_STATIC, "P1 Post Divider Enable", 14, 77, 92, 8},
            {K::Edit, IDC_REG_P1_POST_DIVIDER_ENABLE, "", 110, 74, 40, 14, kEditStyle},
            {K::GroupBox, IDC_STATIC, "P0", 164, 7, 150, 88},
            {K::TextRight, IDC_STATIC, "Phase Select P0", 171, 23, 92, 8},
            {K::Edit, IDC_REG_PHASE_SELECT_P0, "", 267, 20, 40, 14, kEditStyle},
            {K::TextRight, IDC_STATIC, "Divider P0", 171, 41, 92, 8},
            {K::Edit, IDC_REG_DIVIDER_P0, "", 267, 38, 40, 14, kEditStyle},
            {K::TextRight, IDC_STATIC, "P0 Bypass PLL", 171, 59, 92, 8},
            {K::Edit, IDC_REG_P0_BYPASS_PLL, "", 267, 56, 40, 14, kEditStyle},
            {K::TextRight, IDC_STATIC, "P0 Post Divider Enable", 171, 77, 92, 8},
            {K::Edit, IDC_REG_P0_POST_DIVIDER_ENABLE, "", 267, 74, 40, 14, kEditStyle},
            {K::TextLeft, IDC_STATIC, "Orvane Eval board Power up default config = EEPROM CFG1",
             326, 10, 255, 8},
            {K::PushButton, IDC_READ_ORVANE_SETTINGS, "Read Orvane Settings ", 326, 24, 125, 17},
            {K::PushButton, IDC_WRITE_ORVANE_SETTINGS, "Write Orvane Settings", 456, 24, 125, 17},
            {K::PushButton, IDC_LOAD_CFG1, "Read Settings from EEPROM CFG1", 326, 46, 125, 17},
            {K::PushButton, IDC_SAVE_CFG1, "Save Settings to EEPROM CFG1", 456, 46, 125, 17},
            {K::PushButton, IDC_LOAD_CFG2, "Read Settings from EEPROM CFG2", 326, 68, 125, 17},
            {K::PushButton, IDC_SAVE_CFG2, "Save Settings to EEPROM CFG2", 456, 68, 125, 17},
            {K::GroupBox, IDC_STATIC, "PLL", 7, 104, 150, 88},
            {K::TextRight, IDC_STATIC, "PLL BW Select", 14, 120, 92, 8},
            {K::Edit, IDC_REG_PLL_BW_SELECT, "", 110, 117, 40, 14, kEditStyle},
            {K::TextRight, IDC_STATIC, "PLL Enable", 14, 138, 92, 8},
            {K::Edit, IDC_REG_PLL_ENABLE, "", 110, 135, 40, 14, kEditStyle},
            {K::TextRight, IDC_STATIC, "Chip Enable", 14, 156, 92, 8},
            {K::Edit, IDC_REG_CHIP_ENABLE, "", 110, 153, 40, 14, kEditStyle},
            {K::TextRight, IDC_STATIC, "Phase Select Enable", 14, 174, 92, 8},
            {K::Edit, IDC_REG_PHASE_SELECT_ENABLE, "", 110, 171, 40, 14, kEditStyle},
            {K::GroupBox, IDC_STATIC, "Divider", 164, 104, 150, 52},
            {K::TextRight, IDC_STATIC, "Divider M", 171, 120, 92, 8},
            {K::Edit, IDC_REG_DIVIDER_M, "", 267, 117, 40, 14, kEditStyle},
            {K::TextRight, IDC_STATIC, "Divider N", 171, 138, 92, 8},
            {K::Edit, IDC_REG_DIVIDER_N, "", 267, 135, 40, 14, kEditStyle},
            {K::GroupBox, IDC_STATIC, "Outputs", 321, 104, 120, 100},
            {K::CheckBox, IDC_REG_OUTPUT0, "YP/YN [0]", 333, 117, 50, 10},
            {K::CheckBox, IDC_REG_OUTPUT1, "YP/YN [1]", 333, 131, 50, 10},
            {K::CheckBox, IDC_REG_OUTPUT2, "YP/YN [2]", 333, 145, 50, 10},
            {K::CheckBox, IDC_REG_OUTPUT3, "YP/YN [3]", 333, 159, 50, 10},
            {K::CheckBox, IDC_REG_OUTPUT4, "YP/YN [4]", 333, 173, 50, 10},
            {K::CheckBox, IDC_REG_OUTPUT5, "YP/YN [5]", 387, 117, 50, 10},
            {K::CheckBox, IDC_REG_OUTPUT6, "YP/YN [6]", 387, 131, 50, 10},
            {K::CheckBox, IDC_REG_OUTPUT7, "YP/YN [7]", 387, 145, 50, 10},
            {K::CheckBox, IDC_REG_OUTPUT8, "YP/YN [8]", 387, 159, 50, 10},
            {K::CheckBox, IDC_REG_OUTPUT9, "YP/YN [9]", 387, 173, 50, 10},
            {K::CheckBox, IDC_REG_OUTPUT10, "YP/YN [10]", 356, 187, 50, 10},
            {K::GroupBox, IDC_STATIC, "IC Config", 448, 104, 133, 88},
            {K::TextRight, IDC_STATIC, "Inductor", 455, 120, 75, 8},
            {K::Edit, IDC_REG_INDUCTOR, "", 534, 117, 40, 14, kEditStyle},
            {K::TextRight, IDC_STATIC, "Revision", 455, 138, 75, 8},
            {K::Edit, IDC_REG_REVISION, "", 534, 135, 40, 14, kEditStyle},
            {K::TextRight, IDC_STATIC, "Mode", 455, 156, 75, 8},
            {K::Edit, IDC_REG_MODE, "", 534, 153, 40, 14, kEditStyle},
            {K::TextRight, IDC_STATIC, "PLL Lock", 455, 174, 75, 8},
            {K::Edit, IDC_REG_PLL_LOCK, "", 534, 171, 40, 14, kEditStyle},
            // In the free space under the outputs, in the columns of the buttons above.
            {K::PushButton, IDC_LOAD_FROM_FILE, "Load from File...", 326, 214, 125, 17},
            {K::PushButton, IDC_SAVE_TO_FILE, "Save to File...", 456, 214, 125, 17},
            {K::TextLeft, IDC_STATIC,
             "All fields represent the value of each register section in decimal format", 7, 248,
             574, 8},
            {K::TextLeft, IDC_STATIC,
             "Note: to boot QLK4402/2280 device in the IC's power up default mode turn off and on "
             "1.8V supply.",
             7, 261, 574, 8},
        },
    };
    // Function-local static: built once, on the first call, and valid until the program ends.
    return tmpl;
}
