// SPDX-License-Identifier: MIT
// The library prints its fixed lines about opening a device on standard output, where a front
// end without a window writes its results (a table, a JSON document, a script's own output).
#pragma once

#include "ops/board_link.h"

#include <string>

// From now on those lines are dropped, or sent to stderr with `toStderr`, through the library's
// log handler: no descriptor is redirected, so what other threads print meanwhile is kept.
// Either way the latest lines are also held in memory, so that a refusal can say who holds
// the board.
void QuietLibraryOpens(bool toStderr = false);

// What ConnectNamingHolder names when the holder is the calling process (another of its boards).
inline constexpr const char* kHeldByThisProcess = "this process";

// ConnectBoard, and who holds the board when it is in use: "process 1234 (clockbench-cli)",
// from the library's line "<path> is held by process 1234", or kHeldByThisProcess; empty when
// that is not known.
// The board and the wait are ConnectBoard's.
ConnectResult ConnectNamingHolder(std::string_view device, std::string& holder,
                                  BoardState& board = ProgramBoard(), int waitMs = 0);
