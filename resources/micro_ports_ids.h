// SPDX-License-Identifier: MIT
// Control IDs of dialog 131, the Micro Ports page.
#pragma once

inline constexpr int IDD_MICRO_PORTS = 131;

inline constexpr int IDC_READ_PORTS = 1002;
inline constexpr int IDC_PORT0 = 1003;
inline constexpr int IDC_PORT1 = 1004;
inline constexpr int IDC_PORT2 = 1005;
inline constexpr int IDC_WRITE_PORTS = 1006;
inline constexpr int IDC_ADD0 = 1058;
inline constexpr int IDC_ADD1 = 1059;
