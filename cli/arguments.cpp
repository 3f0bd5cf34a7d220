// SPDX-License-Identifier: MIT
#include "cli/arguments.h"

#include "cli/command.h"

std::optional<std::string> ScannedArguments::value(std::string_view name) const {
    const auto it = options.find(name);
    if (it == options.end()) {
        return std::nullopt;
    }
    return it->second;
}

ScannedArguments ScanArguments(std::span<const std::string> args,
                               std::span<const CommandOption> known) {
    ScannedArguments scanned;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            scanned.words.insert(scanned.words.end(), args.begin() + static_cast<long>(i) + 1,
                                 args.end());
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            scanned.words.push_back(arg);
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const CommandOption* option = nullptr;
        for (const CommandOption& candidate : known) {
            if (candidate.name == name) {
                option = &candidate;
            }
        }
        if (option == nullptr) {
            scanned.error = "unknown option '" + name + "'";
            return scanned;
        }
        if (scanned.has(name)) {
            scanned.error = "option '" + name + "' given twice";
            return scanned;
        }
        if (!option->takesValue) {
            if (equals != std::string::npos) {
                scanned.error = "option '" + name + "' takes no value";
                return scanned;
            }
            scanned.options[name] = "";
        } else if (equals != std::string::npos) {
            scanned.options[name] = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            scanned.options[name] = args[++i];
        } else {
            scanned.error = "option '" + name + "' needs a value";
            return scanned;
        }
    }
    return scanned;
}

std::string OptionsOnlyError(const ScannedArguments& scanned) {
    if (!scanned.error.empty()) {
        return scanned.error;
    }
    if (!scanned.words.empty()) {
        return "unexpected argument '" + scanned.words[0] + "'";
    }
    return {};
}

GlobalScan ScanGlobalOptions(std::span<const std::string> argv, GlobalOptions& options) {
    GlobalScan scan;
    std::size_t i = 1;
    // The value of an option given as "--name=VALUE" or as the next argument.
    auto valueOf = [&](std::string_view longName, std::string_view shortName,
                       std::optional<std::string>& value) {
        const std::string& arg = argv[i];
        if (arg == longName || (!shortName.empty() && arg == shortName)) {
            if (i + 1 >= argv.size()) {
                scan.error = "option '" + arg + "' needs a value";
                return true;
            }
            value = argv[++i];
            return true;
        }
        if (arg.size() > longName.size() && arg.compare(0, longName.size(), longName) == 0 &&
            arg[longName.size()] == '=') {
            value = arg.substr(longName.size() + 1);
            return true;
        }
        return false;
    };
    for (; i < argv.size() && scan.error.empty(); ++i) {
        const std::string& arg = argv[i];
        std::optional<std::string> value;
        if (arg == "-h" || arg == "--help") {
            scan.help = true;
        } else if (arg == "-V" || arg == "--version") {
            scan.version = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "-y" || arg == "--yes") {
            options.yes = true;
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (valueOf("--device", "-d", value)) {
            if (value) {
                if (value->empty()) {
                    scan.error = "option '--device' needs a device path";
                }
                options.device = *value;
            }
        } else if (valueOf("--clock", "", value)) {
            if (value && *value == "100") {
                options.fastClock = false;
            } else if (value && *value == "400") {
                options.fastClock = true;
            } else if (value) {
                scan.error = "invalid --clock '" + *value + "' (100 or 400)";
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            scan.error = "unknown option '" + arg + "'";
        } else {
            break;
        }
    }
    scan.commandIndex = i;
    return scan;
}
