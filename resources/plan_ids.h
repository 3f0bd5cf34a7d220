// SPDX-License-Identifier: MIT
// Template and control IDs of the divider planner dialog opened from the block-diagram page.
#pragma once

inline constexpr int IDD_PLAN = 150;

inline constexpr int IDC_PLAN_FIN = 1101;
inline constexpr int IDC_PLAN_P0 = 1102;
inline constexpr int IDC_PLAN_P1 = 1103;
inline constexpr int IDC_PLAN_PPM = 1104;
inline constexpr int IDC_PLAN_FIND = 1105;
inline constexpr int IDC_PLAN_APPLY = 1106;
// What the last search found, or why it found nothing.
inline constexpr int IDC_PLAN_STATUS = 1107;
inline constexpr int IDC_PLAN_SETTINGS = 1108;
