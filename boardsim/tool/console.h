// SPDX-License-Identifier: MIT
// The line console of clockbench-sim: faults and a look at the board's state.
#pragma once

#include "boardsim/board.h"

#include <ostream>
#include <string>

namespace boardsim::tool {

// Runs one console line and prints its answer. False once the line asks to quit.
bool runConsoleLine(Board& board, const std::string& line, std::ostream& out);

// One request and its answer as --trace prints it.
std::string traceLine(const LogEntry& entry);

} // namespace boardsim::tool
