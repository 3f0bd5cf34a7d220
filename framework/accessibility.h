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
    Toggle,       // a switch picture: a check box, checked while `on`, so that its state is
                  // told with its name before and after a press
    Image,        // a picture that only informs
    ReadOnlyText, // an edit box the program fills in: read-only text, its value the box's text
};

struct AccessibleFacts {
    AccessibleRole role = AccessibleRole::Image;
    QString name;        // empty: the one the layer gave (the label's, the picture's title)
    QString description; // empty: the one the layer gave
    bool on = false;     // a lit lamp, a pressed switch
    // False while what the control stands for has not been read from the board yet: no
    // state is told (a lamp before the first refresh), and of a pair of pictures in one place
    // only the one not `hidden` is there for assistive tools.
    bool known = true;
    bool hidden = false;
    bool operator==(const AccessibleFacts&) const = default;
};

// Tells assistive tools what the control is; when they were told otherwise before, they hear of
// the change (name, description, state), so that what they show follows the board.
//
// A lamp drawn inside its own label (the static text whose place holds the lamp's) speaks for
// it: the label is not told apart, so that the words are read once.
void DescribeControl(CWnd& control, const AccessibleFacts& facts);

// Tells assistive tools of an event of the board ("Board lost."), once, as a notification that
// a screen reader speaks without the focus moving; nothing is shown on the screen. News given
// before the event loop runs again is told as one notification, in order.
void Announce(CWnd& window, const QString& text);
