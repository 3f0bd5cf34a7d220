// SPDX-License-Identifier: MIT
// Template and control IDs of the divider dialogs (138, 139, 141, 142) and the PLL settings
// dialog (143). The two families reuse some numbers, so each name says which dialog it is in.
#pragma once

inline constexpr int IDD_DIVIDER_M = 138;
inline constexpr int IDD_DIVIDER_N = 139;
inline constexpr int IDD_DIVIDER_P1 = 141;
inline constexpr int IDD_DIVIDER_P0 = 142;
inline constexpr int IDD_PLL_SETTINGS = 143;

// The divisor list of every divider dialog.
inline constexpr int IDC_DIVIDER_LIST = 1022;
inline constexpr int IDC_P1_BYPASS_PLL = 1038;
inline constexpr int IDC_P0_BYPASS_PLL = 1039;
inline constexpr int IDC_P1_POST_DIVIDER_ENABLE = 1040;
inline constexpr int IDC_P0_POST_DIVIDER_ENABLE = 1041;

// PLL settings.
inline constexpr int IDC_P0_PHASE = 1035;
inline constexpr int IDC_ENABLE_PLL = 1036;
inline constexpr int IDC_PHASE_SELECT_ENABLE = 1037;
inline constexpr int IDC_P1_PHASE = 1038;
inline constexpr int IDC_PLL_BANDWIDTH = 1039;
inline constexpr int IDC_DIP_SWITCH_PICTURE = 1072;
