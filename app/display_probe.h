// SPDX-License-Identifier: MIT
// An X server that takes the connection and never answers (a stopped server, a dead ssh X11
// forward) would hold Qt's connect for ever, without a word. The program asks the server for
// its setup first, with a bound, as Qt would.
#pragma once

#include <chrono>
#include <string>

enum class DisplayProbe {
    Answered,    // the server answered (accepted or refused us): Qt takes it from here
    Unreachable, // nothing took the connection: Qt says so itself
    Silent,      // connected, and no answer within the bound
    NotProbed,   // not a display this probe knows how to reach
};

// `display` as in $DISPLAY: [host]:number[.screen], host empty or "unix" for the local socket
// (abstract first, as Xlib and xcb try it), else TCP port 6000 + number.
DisplayProbe ProbeXDisplay(const std::string& display, std::chrono::milliseconds bound);
