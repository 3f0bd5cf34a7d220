// SPDX-License-Identifier: MIT
// What assistive tools (a screen reader, through the desktop's accessibility bus) are told about
// the layer's controls beyond what Qt infers from its own widgets.
//
// The layer itself names every edit box and combo box after the label the template shows beside
// or above it, and every picture after its SVG's <title> (its <desc> is the description); a
// clickable picture can be pressed with Space or Enter once Tab has reached it (the pictures come
// after the template's other controls in the Tab order) and by the accessibility action, both
// through the same click notification a mouse sends. What a page alone knows — what a lamp or a
// switch picture stands for, which boxes only show values — it tells with DescribeControl.
#pragma once

#include <QString>

class CWnd;

enum class AccessibleRole {
    Indicator,    // a lamp: `name` says what it shows, "What: meaning"
    Toggle,       // a switch picture: pressed while `on`
    Image,        // a picture that only informs
    ReadOnlyText, // an edit box the program fills in: read-only text, its value the box's text
};

struct AccessibleFacts {
    AccessibleRole role = AccessibleRole::Image;
    QString name;        // empty: the one the layer gave (the label's, the picture's title)
    QString description; // empty: the one the layer gave
    bool on = false;     // a lit lamp, a pressed switch
    bool operator==(const AccessibleFacts&) const = default;
};

// Tells assistive tools what the control is; when they were told otherwise before, they hear of
// the change (name, description, state), so that what they show follows the board.
void DescribeControl(CWnd& control, const AccessibleFacts& facts);
