// SPDX-License-Identifier: MIT
// Splitting a command's arguments into its options and the words after them.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct CommandOption {
    std::string_view name; // "--fin"
    bool takesValue;
};

struct ScannedArguments {
    std::map<std::string, std::string, std::less<>> options; // name -> value ("" for a flag)
    std::vector<std::string> words;
    std::string error;

    bool has(std::string_view name) const { return options.find(name) != options.end(); }
    std::optional<std::string> value(std::string_view name) const;
};

// Options may come before, between or after the words ("--name VALUE" or "--name=VALUE", and
// "-o VALUE" or "-oVALUE" for a short one), read with getopt_long but only by their whole names;
// everything after "--" is a word.
ScannedArguments ScanArguments(std::span<const std::string> args,
                               std::span<const CommandOption> known = {});

// For a command that takes options only: the scan's error, else "unexpected argument 'W'" for
// its first word; empty when neither.
std::string OptionsOnlyError(const ScannedArguments& scanned);

// Global options before the command, as getopt_long reads them ("-d PATH", "-dPATH",
// "--device=PATH", "-yd PATH").
struct GlobalOptions;
struct GlobalScan {
    std::size_t commandIndex = 0; // argv index of the command (argc when there is none)
    bool help = false;
    bool version = false;
    std::string error;
};
GlobalScan ScanGlobalOptions(std::span<const std::string> argv, GlobalOptions& options);

// The global options among a command's arguments (before "--"), as a script puts them after the
// command ("regs --json", "slot store cfg1 -y"): taken into `options` and removed from `args`.
// Returns "" or the usage message.
std::string TakeGlobalOptions(std::vector<std::string>& args, GlobalOptions& options,
                              GlobalScan& scan);
