// SPDX-License-Identifier: MIT
// An X server that takes the connection and never answers (a stopped server, a dead ssh X11
// forward) would hold Qt's connect for ever, without a word. The program asks the server for
// its setup first, with a bound, as Qt would.
#pragma once

#include <chrono>
#include <string>
#include <vector>

enum class DisplayProbe {
    Answered,    // the server answered (accepted or refused us): Qt takes it from here
    Unreachable, // nothing took the connection: Qt says so itself
    Silent,      // connected, and no answer within the bound
    NotProbed,   // not a display this probe knows how to reach
};

// `display` as in $DISPLAY: [host]:number[.screen], host empty or "unix" for the local socket
// (abstract first, as Xlib and xcb try it), else TCP port 6000 + number.
DisplayProbe ProbeXDisplay(const std::string& display, std::chrono::milliseconds bound);

// The globals a Wayland compositor announces (wl_seat, zwp_text_input_manager_v1, ...), asked
// for with a bound; empty when it cannot be reached or does not answer in time. `display` as in
// $WAYLAND_DISPLAY: a name in $XDG_RUNTIME_DIR or an absolute path.
std::vector<std::string> WaylandGlobals(const std::string& display,
                                        std::chrono::milliseconds bound);

// Qt 6.4's Wayland text input takes a seat for granted and crashes at the first focused edit
// box on a compositor without one (a headless weston, a kiosk, CI). There, unless the user chose
// one, QT_WAYLAND_TEXT_INPUT_PROTOCOL is set to a protocol the compositor does not offer, which
// leaves Qt without Wayland text input, as a compositor without a seat has no keyboard anyway.
// Before the application object is made.
void ChooseWaylandTextInput();
