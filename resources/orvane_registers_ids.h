// SPDX-License-Identifier: MIT
// Control IDs of dialog 155, the register breakdown page.
#pragma once

// One edit or check box per register field.
inline constexpr int IDC_REG_PHASE_SELECT_P1 = 1002;
// Fields are not numbered in one run. A loop from 1002 to 1069 would also meet the buttons at 1034
// to 1037 and at 1045 and 1046.
inline constexpr int IDC_REG_PHASE_SELECT_ENABLE = 1003;
inline constexpr int IDC_REG_P1_POST_DIVIDER_ENABLE = 1005;
inline constexpr int IDC_REG_PHASE_SELECT_P0 = 1006;
inline constexpr int IDC_REG_P0_POST_DIVIDER_ENABLE = 1008;
// The eleven outputs are consecutive, so output n has ID 1023 + n, up to 1033 for output 10. Keep
// the run unbroken if code counts through it; the lamps of the block-diagram page have no such
// order.
inline constexpr int IDC_REG_OUTPUT0 = 1023;
inline constexpr int IDC_REG_OUTPUT1 = 1024;
inline constexpr int IDC_REG_OUTPUT2 = 1025;
inline constexpr int IDC_REG_OUTPUT3 = 1026;
inline constexpr int IDC_REG_OUTPUT4 = 1027;
inline constexpr int IDC_REG_OUTPUT5 = 1028;
inline constexpr int IDC_REG_OUTPUT6 = 1029;
inline constexpr int IDC_REG_OUTPUT7 = 1030;
inline constexpr int IDC_REG_OUTPUT8 = 1031;
inline constexpr int IDC_REG_OUTPUT9 = 1032;
inline constexpr int IDC_REG_OUTPUT10 = 1033;
inline constexpr int IDC_REG_P1_BYPASS_PLL = 1038;
inline constexpr int IDC_REG_P0_BYPASS_PLL = 1039;
inline constexpr int IDC_REG_PLL_BW_SELECT = 1040;
inline constexpr int IDC_REG_PLL_ENABLE = 1041;
inline constexpr int IDC_REG_CHIP_ENABLE = 1042;
inline constexpr int IDC_REG_DIVIDER_M = 1043;
inline constexpr int IDC_REG_DIVIDER_N = 1044;
inline constexpr int IDC_REG_INDUCTOR = 1064;
inline constexpr int IDC_REG_DIVIDER_P1 = 1065;
inline constexpr int IDC_REG_DIVIDER_P0 = 1066;
inline constexpr int IDC_REG_REVISION = 1067;
inline constexpr int IDC_REG_MODE = 1068;
inline constexpr int IDC_REG_PLL_LOCK = 1069;

// Buttons.
inline constexpr int IDC_WRITE_ORVANE_SETTINGS = 1034;
inline constexpr int IDC_READ_ORVANE_SETTINGS = 1035;
inline constexpr int IDC_SAVE_CFG1 = 1036;
inline constexpr int IDC_SAVE_CFG2 = 1037;
// Not adjacent to the save buttons: CFG1 is saved by 1036 and loaded by 1045, CFG2 by 1037 and
// 1046.
inline constexpr int IDC_LOAD_CFG1 = 1045;
inline constexpr int IDC_LOAD_CFG2 = 1046;
// Register sets as files.
inline constexpr int IDC_SAVE_TO_FILE = 1090;
inline constexpr int IDC_LOAD_FROM_FILE = 1091;
