// SPDX-License-Identifier: MIT
// Control IDs of the block-diagram page (template 130).
#pragma once

// Numbers the controls of the block-diagram page, so that its template and the code behind it
// refer to the same ones. A value has to be unique within this page only: 1006 is an output lamp
// here and the write button on the Micro Ports page.
inline constexpr int IDD_ORVANE = 130;

inline constexpr int IDC_BLOCK_DIAGRAM = 1026;
inline constexpr int IDC_USB_ERROR_LED = 1028;
inline constexpr int IDC_I2C_ERROR_LED = 1029;
inline constexpr int IDC_PLL_LOCK_LED = 1030;
// Do not compute a lamp's ID from its output number. 1015 - n fits outputs 9 down to 3, but for
// output 2 it gives 1013, which is IDC_DIVIDER_M.
inline constexpr int IDC_OUTPUT9_LED = 1006;
inline constexpr int IDC_OUTPUT8_LED = 1007;
inline constexpr int IDC_OUTPUT7_LED = 1008;
inline constexpr int IDC_OUTPUT6_LED = 1009;
inline constexpr int IDC_OUTPUT5_LED = 1010;
inline constexpr int IDC_OUTPUT4_LED = 1011;
inline constexpr int IDC_OUTPUT3_LED = 1012;
inline constexpr int IDC_OUTPUT2_LED = 1017;
inline constexpr int IDC_OUTPUT1_LED = 1019;
inline constexpr int IDC_OUTPUT0_LED = 1025;
inline constexpr int IDC_OUTPUT10_LED = 1027;

inline constexpr int IDC_FREQ_IN = 1022;
inline constexpr int IDC_FREQ_OUT10 = 1023;
inline constexpr int IDC_FREQ_OUT_P1 = 1021;
inline constexpr int IDC_FREQ_OUT_P0 = 1020;

inline constexpr int IDC_DIVIDER_M = 1013;
inline constexpr int IDC_DIVIDER_N = 1015;
inline constexpr int IDC_PLL_SETTINGS = 1014;
inline constexpr int IDC_DIVIDER_P1 = 1016;
inline constexpr int IDC_DIVIDER_P0 = 1018;

// The order within a pair varies: dark comes first for VDD1 and VDD2, lit first for AVDD. Name
// both IDs instead of adding one.
inline constexpr int IDC_VDD1_DARK = 1044;
inline constexpr int IDC_VDD1_LIT = 1045;
inline constexpr int IDC_AVDD_LIT = 1046;
inline constexpr int IDC_AVDD_DARK = 1047;
inline constexpr int IDC_VDD2_DARK = 1048;
inline constexpr int IDC_VDD2_LIT = 1049;

inline constexpr int IDC_POWER_OFF = 1051;
inline constexpr int IDC_POWER_ON = 1052;
inline constexpr int IDC_I2C_ON = 1053;
inline constexpr int IDC_I2C_OFF = 1054;

inline constexpr int IDC_INDUCTOR_TEXT = 1059;
inline constexpr int IDC_CHIP_PART_TEXT = 1060;
inline constexpr int IDC_FORCE_PLL_LOCK = 1071;
inline constexpr int IDC_LOOP_FILTER_TEXT = 1073;
// Shown while no board answers: what a newcomer can do about it.
inline constexpr int IDC_NO_BOARD_HINT = 1074;
// Shown while the chip's setting puts the VCO outside its inductor's range.
inline constexpr int IDC_VCO_WARNING = 1075;
// Opens the divider planner; after every other control in the Tab order.
inline constexpr int IDC_PLAN = 1076;
// Starts and stops writing the board changes into a Python script; after the planner's button.
inline constexpr int IDC_RECORD = 1077;
