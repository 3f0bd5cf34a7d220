// SPDX-License-Identifier: MIT
// Control IDs of dialog 132, the I2C diagnostic page.
#pragma once

inline constexpr int IDD_I2C_DIAG = 132;

// Byte0..Byte7 are consecutive.
inline constexpr int IDC_BYTE0 = 1010;
inline constexpr int IDC_BYTE1 = 1011;
inline constexpr int IDC_BYTE2 = 1012;
inline constexpr int IDC_BYTE3 = 1013;
inline constexpr int IDC_BYTE4 = 1014;
inline constexpr int IDC_BYTE5 = 1015;
inline constexpr int IDC_BYTE6 = 1016;
inline constexpr int IDC_BYTE7 = 1017;

// Word0 and Word1 sit before the byte buttons' IDs, Word2..Word6 after the word buttons'.
inline constexpr int IDC_WORD0 = 1018;
inline constexpr int IDC_WORD1 = 1019;
inline constexpr int IDC_WORD2 = 1024;
inline constexpr int IDC_WORD3 = 1025;
inline constexpr int IDC_WORD4 = 1026;
inline constexpr int IDC_WORD5 = 1027;
inline constexpr int IDC_WORD6 = 1028;

inline constexpr int IDC_READ_BYTES = 1020;
inline constexpr int IDC_WRITE_BYTES = 1021;
inline constexpr int IDC_READ_WORDS = 1022;
inline constexpr int IDC_WRITE_WORDS = 1023;

// One radio group, 100 kHz first: its index is the clock choice.
inline constexpr int IDC_CLOCK_100KHZ = 1061;
inline constexpr int IDC_CLOCK_400KHZ = 1062;
