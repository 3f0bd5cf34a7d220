// SPDX-License-Identifier: MIT
// Numbers shared by the dialog layer and the pages: dialog results, show commands, message-box
// types, notification codes and open-file flags.
#pragma once

// Dialog results, and the IDs of the OK and Cancel buttons.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// A template control without an ID.
inline constexpr int IDC_STATIC = -1;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

// Message-box types and the answers a box returns.
inline constexpr unsigned MB_OK = 0x0000;
inline constexpr unsigned MB_YESNO = 0x0004;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Check states of CButton::GetCheck / SetCheck.
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;

// Combo-box and list-box results.
inline constexpr int CB_ERR = -1;
inline constexpr int LB_ERR = -1;

// Notification codes routed to handlers (see CDialog::OnClicked / OnSelEndOk).
inline constexpr int BN_CLICKED = 0;
inline constexpr int CBN_SELENDOK = 9;
inline constexpr int LBN_SELCHANGE = 1; // a list box's selection moved
inline constexpr int LBN_DBLCLK = 2;    // an entry was double-clicked (or Enter pressed on it)

// Open-file dialog flags (PromptOpenFile).
inline constexpr unsigned OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr unsigned OFN_HIDEREADONLY = 0x00000004;
inline constexpr unsigned OFN_FILEMUSTEXIST = 0x00001000;
// Not an open-file flag of old: asks for a name to save under, not a file to open.
inline constexpr unsigned OFN_SAVE = 0x80000000;

// IDs of the property sheet's own controls.
inline constexpr int ID_APPLY_NOW = 0x3021;
inline constexpr int AFX_IDC_TAB_CONTROL = 0x3020;
