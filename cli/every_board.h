// SPDX-License-Identifier: MIT
// --all: one command on each board `list` prints, in turn.
#pragma once

#include "cli/command.h"

#include <string>
#include <vector>

// The confirmation question of a command that changes each of `boards`.
std::string EveryBoardQuestion(const std::vector<std::string>& boards, const std::string& question);

// Runs the prepared command on each board in turn, each opened, addressed and closed as a run
// of its own: a block of results headed "==> PATH <==", or with --json one object per board
// (device, exit_status, result, messages) a line. Returns the worst exit status of them; an
// interrupt stops at once with its own.
int RunOnEachBoard(const std::vector<std::string>& boards, const Prepared& prepared,
                   const GlobalOptions& options);
