// SPDX-License-Identifier: MIT
// The command table. A command is registered from its own file with one line,
//
//     const CommandRegistration kSave{
//         {"save", "FILE", "the chip's registers into a register-set file", kSaveHelp,
//          &PrepareSave}};
//
// and the program picks it up when that file is in cli/commands/. A command's prepare function
// reads its arguments and returns either a usage error or the action to run; the board is opened
// only after that, so a usage error can never send anything.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

struct GlobalOptions {
    std::string device; // -d: a path as `list` prints it; empty = the first bridge that opens
    bool json = false;
    bool yes = false;
    bool fastClock = true; // --clock 400 (the program's start-up choice) or 100
    bool trace = false;
    int waitMs = 0;   // --wait SECONDS: how long to wait for a board another program holds
    bool all = false; // --all: the command on each board `list` prints, in turn
};

class Session;

// What a command's arguments came to.
struct Prepared {
    std::string usageError; // non-empty: exit 2 with this message, nothing sent
    bool needsBoard = true; // open the board (and address the chip) before the action
    // Non-empty: the command changes the board EEPROM; asked on a terminal unless -y, refused
    // without one.
    std::string confirm;
    std::function<int(Session&)> run; // returns the exit status
    // The command prints a stream of JSON documents, one a line (monitor): under --all its
    // board's object holds them as an array.
    bool jsonStream = false;
    // The file the command writes (save, export -o, eeprom backup), or empty: under --all each
    // board's would replace the one before, so --all refuses it.
    std::string writesFile;

    static Prepared Usage(std::string message) {
        Prepared p;
        p.usageError = std::move(message);
        return p;
    }
};

struct Invocation {
    std::span<const std::string> args; // after the command's name
    const GlobalOptions& options;
};

struct Command {
    std::string_view name;     // "eeprom"
    std::string_view synopsis; // "read ADDR [LEN] | write ADDR BYTE... | ..."
    std::string_view summary;  // one line for the command list
    std::string_view help;     // the rest of `COMMAND --help`
    Prepared (*prepare)(const Invocation&);
};

struct CommandRegistration {
    explicit CommandRegistration(const Command& command);
};

// Every registered command, sorted by name.
std::span<const Command> Commands();
const Command* FindCommand(std::string_view name);
