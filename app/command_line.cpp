// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#ifndef CLOCKBENCH_VERSION
#define CLOCKBENCH_VERSION "unknown"
#endif

ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments) {
    ProgramOptions options;
    auto fail = [&options](std::string why) {
        options.action = ProgramOptions::Action::Error;
        options.error = std::move(why);
        return options;
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (!optionsEnded && (a == "-h" || a == "--help")) {
            options.action = ProgramOptions::Action::Help;
            return options;
        }
        if (!optionsEnded && (a == "-V" || a == "--version")) {
            options.action = ProgramOptions::Action::Version;
            return options;
        }
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (a == "-d" || a == "--device")) {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty())
                return fail(a + " needs a device path (see clockbench-cli list)");
            options.device = arguments[++i];
        } else if (!optionsEnded && a.rfind("--device=", 0) == 0) {
            options.device = a.substr(9);
            if (options.device.empty())
                return fail("--device needs a device path (see clockbench-cli list)");
        } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            return fail("unknown option " + a);
        } else if (!options.fileToLoad.empty()) {
            return fail("only one register-set file can be loaded at a time");
        } else if (a.empty()) {
            return fail("an empty file name");
        } else {
            options.fileToLoad = a;
        }
    }
    return options;
}

std::string ProgramUsage() {
    return "Usage: clockbench [--device PATH] [FILE]\n"
           "Shows the Orvane evaluation board's clock chip as a live block diagram and lets you\n"
           "change its registers, its EEPROM configuration slots and its ports.\n"
           "\n"
           "  -d, --device PATH  use this board (a path as 'clockbench-cli list' prints it)\n"
           "                     instead of the first bridge that opens\n"
           "  FILE               a register set (.cbregs) to offer for loading into the board\n"
           "  -h, --help         show this help and exit\n"
           "  -V, --version      show the version and exit\n"
           "\n"
           "Without a board, clockbench-sim runs a simulated one.\n";
}

std::string ProgramVersion() {
    return std::string("clockbench ") + CLOCKBENCH_VERSION + "\n";
}
