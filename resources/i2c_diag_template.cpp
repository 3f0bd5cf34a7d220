// SPDX-License-Identifier: MIT
#include "resources/i2c_diag_template.h"

#include "framework/constants.h"

namespace {
// Two columns of four edits, each with its label right-aligned to its left.
constexpr int kLabelX[2] = {17, 88};
// A label ends 3 units before its edit: 17 + 26 = 43 against 46, and 88 + 26 = 114 against 117.
// Change these together with kLabelX and kLabelWidth, or the text runs into the box.
constexpr int kEditX[2] = {46, 117};
// Shared by both columns, so a longer caption needs room in each: the first column's edits end at
// 46 + 28 = 74 and the second column's labels start at 88.
constexpr int kLabelWidth = 26;
// Edits are 12 units high, so a pitch of 18 leaves 6 units between rows. The byte rows fall at 36,
// 54, 72 and 90, and the last one ends at 102, inside the frame that ends at 110.
constexpr int kRowPitch = 18;
// Top of the first byte edit, 16 units below the top of its frame. Labels start 2 units lower,
// which centres their 8-unit text on the 12-unit edit.
constexpr int kByteRowY = 36;
// Keeps the same 16 units below its own frame, which starts at 118. The frame's position is a
// literal in the table, so moving the group means changing both.
constexpr int kWordRowY = 134;
// Clear of the second edit column, which ends at 117 + 28 = 145. The 70-unit buttons end at 240,
// inside the frames' right edge at 257.
constexpr int kButtonX = 170;
} // namespace

// The byte and word groups are built from the same grid and differ only in their starting row.
// Bytes fill both columns with four rows each, while the second word column stops after three, at
// Word6. Labels and frames share IDC_STATIC, so only the controls with an ID of their own can be
// told apart by ID.
const DialogTemplate& I2cDiagTemplate() {
    using K = ControlKind;
    // Entries are positional: kind, ID, text, x, y, width, height and an optional style. Of the
    // two clock buttons only the first carries style::GroupStart, so the 400 kHz button must stay
    // directly after it to belong to the same group.
    static const DialogTemplate tmpl{
        IDD_I2C_DIAG,
        "I2C Diag",
        476,
        247,
        "MS Sans Serif",
        8,
        {
            {K::TextLeft, IDC_STATIC,
             "Use this page to read and write the bytes of the QLK440x / QLK228x", 7, 7, 300, 8},

            {K::GroupBox, IDC_STATIC, "Byte mode operations", 7, 20, 250, 90},
            {K::TextRight, IDC_STATIC, "Byte0", kLabelX[0], kByteRowY + 2, kLabelWidth, 8},
            {K::Edit, IDC_BYTE0, "", kEditX[0], kByteRowY, 28, 12, style::AutoHScroll},
            {K::TextRight, IDC_STATIC, "Byte1", kLabelX[0], kByteRowY + kRowPitch + 2, kLabelWidth,
             8},
            {K::Edit, IDC_BYTE1, "", kEditX[0], kByteRowY + kRowPitch, 28, 12, style::AutoHScroll},
            {K::TextRight, IDC_STATIC, "Byte2", kLabelX[0], kByteRowY + 2 * kRowPitch + 2,
             kLabelWidth, 8},
            {K::Edit, IDC_BYTE2, "", kEditX[0], kByteRowY + 2 * kRowPitch, 28, 12,
             style::AutoHScroll},
            {K::TextRight, IDC_STATIC, "Byte3", kLabelX[0], kByteRowY + 3 * kRowPitch + 2,
             kLabelWidth, 8},
            {K::Edit, IDC_BYTE3, "", kEditX[0], kByteRowY + 3 * kRowPitch, 28, 12,
             style::AutoHScroll},
            {K::TextRight, IDC_STATIC, "Byte4", kLabelX[1], kByteRowY + 2, kLabelWidth, 8},
            {K::Edit, IDC_BYTE4, "", kEditX[1], kByteRowY, 28, 12, style::AutoHScroll},
            {K::TextRight, IDC_STATIC, "Byte5", kLabelX[1], kByteRowY + kRowPitch + 2, kLabelWidth,
             8},
            {K::Edit, IDC_BYTE5, "", kEditX[1], kByteRowY + kRowPitch, 28, 12, style::AutoHScroll},
            {K::TextRight, IDC_STATIC, "Byte6", kLabelX[1], kByteRowY + 2 * kRowPitch + 2,
             kLabelWidth, 8},
            {K::Edit, IDC_BYTE6, "", kEditX[1], kByteRowY + 2 * kRowPitch, 28, 12,
             style::AutoHScroll},
            {K::TextRight, IDC_STATIC, "Byte7", kLabelX[1], kByteRowY + 3 * kRowPitch + 2,
             kLabelWidth, 8},
            {K::Edit, IDC_BYTE7, "", kEditX[1], kByteRowY + 3 * kRowPitch, 28, 12,
             style::AutoHScroll},
            {K::PushButton, IDC_READ_BYTES, "Read Bytes", kButtonX, kByteRowY + 2, 70, 16},
            {K::PushButton, IDC_WRITE_BYTES, "Write Bytes", kButtonX, kByteRowY + 30, 70, 16},

            {K::GroupBox, IDC_STATIC, "Word mode operations", 7, 118, 250, 90},
            {K::TextRight, IDC_STATIC, "Word0", kLabelX[0], kWordRowY + 2, kLabelWidth, 8},
            {K::Edit, IDC_WORD0, "", kEditX[0], kWordRowY, 28, 12, style::AutoHScroll},
            {K::TextRight, IDC_STATIC, "Word1", kLabelX[0], kWordRowY + kRowPitch + 2, kLabelWidth,
             8},
            {K::Edit, IDC_WORD1, "", kEditX[0], kWordRowY + kRowPitch, 28, 12, style::AutoHScroll},
            {K::TextRight, IDC_STATIC, "Word2", kLabelX[0], kWordRowY + 2 * kRowPitch + 2,
             kLabelWidth, 8},
            {K::Edit, IDC_WORD2, "", kEditX[0], kWordRowY + 2 * kRowPitch, 28, 12,
             style::AutoHScroll},
            {K::TextRight, IDC_STATIC, "Word3", kLabelX[0], kWordRowY + 3 * kRowPitch + 2,
             kLabelWidth, 8},
            {K::Edit, IDC_WORD3, "", kEditX[0], kWordRowY + 3 * kRowPitch, 28, 12,
             style::AutoHScroll},
            {K::TextRight, IDC_STATIC, "Word4", kLabelX[1], kWordRowY + 2, kLabelWidth, 8},
            {K::Edit, IDC_WORD4, "", kEditX[1], kWordRowY, 28, 12, style::AutoHScroll},
            {K::TextRight, IDC_STATIC, "Word5", kLabelX[1], kWordRowY + kRowPitch + 2, kLabelWidth,
             8},
            {K::Edit, IDC_WORD5, "", kEditX[1], kWordRowY + kRowPitch, 28, 12, style::AutoHScroll},
            {K::TextRight, IDC_STATIC, "Word6", kLabelX[1], kWordRowY + 2 * kRowPitch + 2,
             kLabelWidth, 8},
            {K::Edit, IDC_WORD6, "", kEditX[1], kWordRowY + 2 * kRowPitch, 28, 12,
             style::AutoHScroll},
            {K::PushButton, IDC_READ_WORDS, "Read Words", kButtonX, kWordRowY + 2, 70, 16},
            {K::PushButton, IDC_WRITE_WORDS, "Write Words", kButtonX, kWordRowY + 30, 70, 16},

            {K::GroupBox, IDC_STATIC, "I2C Control", 268, 20, 100, 52},
            {K::RadioButton, IDC_CLOCK_100KHZ, "Use 100kHz clock", 278, 35, 84, 10,
             style::GroupStart},
            {K::RadioButton, IDC_CLOCK_400KHZ, "Use 400kHz clock", 278, 53, 84, 10},
        },
    };
    // The static lives until the program ends, so a caller may keep this reference.
    return tmpl;
}
