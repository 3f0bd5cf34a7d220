// SPDX-License-Identifier: MIT
// The library prints its fixed lines about opening a device on standard output, where a front
// end without a window writes its results (a table, a JSON document, a script's own output).
#pragma once

#include <string>

// From now on those lines are dropped, or sent to stderr with `toStderr`, through the library's
// log handler: no descriptor is redirected, so what other threads print meanwhile is kept.
// Either way the latest lines are also held in memory, so that a refusal can say who holds
// the board.
void QuietLibraryOpens(bool toStderr = false);

// The lines held since the last call, which forgets them.
std::string TakeLibraryLines();

// "process 1234 (clockbench-cli)" when the library's lines name the process that holds a
// board in use ("<path> is held by process 1234"); empty when they do not.
std::string BoardHolder(const std::string& libraryLines);
