// SPDX-License-Identifier: MIT
// Dialog templates as data: caption, size and controls, every position in dialog units.
// Each template lives in resources/<name>_template.cpp as a function returning a reference to a
// static DialogTemplate.
#pragma once

#include <vector>

enum class ControlKind {
    TextLeft,      // static text, left-aligned, word-wrapped; also the base of owner-drawn statics
    TextCenter,    // static text, centred
    TextRight,     // static text, right-aligned
    Picture,       // static picture; text = SVG resource path, e.g. ":/pictures/lamp_dark.svg"
    GroupBox,      // frame with a caption; the controls "inside" are its siblings
    PushButton,    //
    DefPushButton, // the default button: Enter presses it
    CheckBox,      // automatic check box
    RadioButton,   // automatic radio button; groups run from one GroupStart control to the next
    Edit,          // single-line edit
    ComboBox,      // drop-down with edit field, not sorted; cy is the height of the dropped list
    ProgressBar,   //
    ListBox,       // single-selection list, one line an entry
};

// Style flags, combined with |.
namespace style {
inline constexpr unsigned None = 0;
inline constexpr unsigned Sunken = 1u << 0;           // sunken frame (statics)
inline constexpr unsigned Notify = 1u << 1;           // statics: clicks reach the message map
inline constexpr unsigned MultiLine = 1u << 2;        // buttons and check boxes: "\n" breaks lines
inline constexpr unsigned CenterVertical = 1u << 3;   // static text centred vertically
inline constexpr unsigned NoWordWrap = 1u << 4;       // static text: lines break only at "\n"
inline constexpr unsigned GroupStart = 1u << 5;       // starts a new radio group
inline constexpr unsigned Digits = 1u << 6;           // edit accepts typed digits only
inline constexpr unsigned AutoHScroll = 1u << 7;      // edit scrolls horizontally (always on here)
inline constexpr unsigned VScroll = 1u << 8;          // combo list scrolls vertically
inline constexpr unsigned NoIntegralHeight = 1u << 9; // combo list keeps its exact height
inline constexpr unsigned Disabled = 1u << 10;        // created disabled
inline constexpr unsigned Hidden = 1u << 11;          // created hidden
// A control added to a classic template: Tab reaches it after all the others, clickable
// pictures included, so that none of those moves in the Tab order.
inline constexpr unsigned TabLast = 1u << 12;
} // namespace style

struct ControlTemplate {
    ControlKind kind;
    int id;           // IDC_STATIC (-1) for none
    const char* text; // caption (UTF-8), or the picture's resource path
    int x, y, cx, cy; // dialog units
    unsigned styles = style::None;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int cx, cy; // dialog units
    const char* fontFace = "MS Sans Serif";
    int fontPointSize = 8;
    std::vector<ControlTemplate> controls = {};
};
