// SPDX-License-Identifier: MIT
// What the program takes on its command line: a board to use, a register-set file to offer for
// loading, and the two answers that need no window.
#pragma once

#include <string>
#include <vector>

struct ProgramOptions {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    std::string device;     // empty: the first bridge that opens
    std::string fileToLoad; // empty: none
    std::string recordTo;   // empty: no recording from the start
    std::string error;      // for Action::Error, a line for standard error
};

ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments);

std::string ProgramUsage();
std::string ProgramVersion();
