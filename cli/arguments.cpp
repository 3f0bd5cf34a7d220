// SPDX-License-Identifier: MIT
#include "cli/arguments.h"

#include "cli/command.h"

#include <getopt.h>

#include <vector>

namespace {

// getopt_long over a copy of the arguments: it wants a writable argv and keeps its state in
// globals, which are reset for every scan.
class Argv {
public:
    explicit Argv(std::span<const std::string> args) : m_storage(args.begin(), args.end()) {
        m_storage.insert(m_storage.begin(), "clockbench-cli");
        for (std::string& arg : m_storage) {
            m_pointers.push_back(arg.data());
        }
        m_pointers.push_back(nullptr);
        optind = 0; // a full reset of getopt's state, GNU's way
        opterr = 0; // the messages are ours
    }
    int argc() const { return static_cast<int>(m_storage.size()); }
    char** argv() { return m_pointers.data(); }
    // The argument getopt_long just took an option from, as typed ("--fin=25", "--fin", "-o").
    std::string Taken() const {
        const char* last = m_pointers[static_cast<std::size_t>(optind - 1)];
        if (optarg != nullptr && optarg == last && optind >= 2) {
            return m_pointers[static_cast<std::size_t>(optind - 2)];
        }
        return last;
    }

private:
    std::vector<std::string> m_storage;
    std::vector<char*> m_pointers;
};

// "--fin" of "--fin=25".
std::string OptionName(const std::string& arg) {
    return arg.substr(0, arg.find('='));
}

struct GlobalOption {
    const char* name; // without "--"
    char shortName;   // 0: none
    bool takesValue;
};

constexpr GlobalOption kGlobalOptions[] = {
    {"help", 'h', false}, {"version", 'V', false}, {"json", 0, false}, {"yes", 'y', false},
    {"trace", 0, false},  {"device", 'd', true},   {"clock", 0, true},
};

// One global option taken into the options or the scan; "" or the usage message.
std::string ApplyGlobal(const GlobalOption& option, const std::string& value,
                        GlobalOptions& options, GlobalScan& scan) {
    const std::string_view name = option.name;
    if (name == "help") {
        scan.help = true;
    } else if (name == "version") {
        scan.version = true;
    } else if (name == "json") {
        options.json = true;
    } else if (name == "yes") {
        options.yes = true;
    } else if (name == "trace") {
        options.trace = true;
    } else if (name == "device") {
        if (value.empty()) {
            return "option '--device' needs a device path";
        }
        options.device = value;
    } else if (value == "100" || value == "400") {
        options.fastClock = value == "400";
    } else {
        return "invalid --clock '" + value + "' (100 or 400)";
    }
    return {};
}

// The global option an argument names exactly ("--json", "-y", "--device=P"), if any.
const GlobalOption* GlobalNamed(const std::string& arg) {
    const std::string name = OptionName(arg);
    for (const GlobalOption& option : kGlobalOptions) {
        if (name == std::string("--") + option.name ||
            (option.shortName != 0 && arg.size() >= 2 && arg[0] == '-' &&
             arg[1] == option.shortName && (arg.size() == 2 || option.takesValue))) {
            return &option;
        }
    }
    return nullptr;
}

} // namespace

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
    // "-": words come back in their place (whatever POSIXLY_CORRECT says); ":": a missing value
    // is told apart from an unknown option.
    std::string shortOptions = "-:";
    std::vector<option> longOptions;
    std::vector<const CommandOption*> longOf; // longOptions[i] is *longOf[i]
    for (const CommandOption& c : known) {
        if (c.name.starts_with("--")) {
            // The names are views of literals, which end in NUL.
            longOptions.push_back(
                {c.name.data() + 2, c.takesValue ? required_argument : no_argument, nullptr, 0});
            longOf.push_back(&c);
        } else {
            shortOptions += c.name.substr(1);
            shortOptions += c.takesValue ? ":" : "";
        }
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
    Argv argv(args);
    for (;;) {
        int index = -1;
        optarg = nullptr;
        const int c =
            getopt_long(argv.argc(), argv.argv(), shortOptions.c_str(), longOptions.data(), &index);
        if (c == -1) {
            break;
        }
        if (c == 1) {
            scanned.words.emplace_back(optarg);
            continue;
        }
        const bool failed = c == '?' || c == ':';
        const bool isLong = failed ? optopt == 0 : c == 0;
        const std::string name = isLong
                                     ? OptionName(argv.Taken())
                                     : "-" + std::string(1, static_cast<char>(failed ? optopt : c));
        const CommandOption* option = nullptr;
        for (const CommandOption& candidate : known) {
            if (candidate.name == name) {
                option = &candidate;
            }
        }
        if (c == ':') {
            scanned.error = "option '" + name + "' needs a value";
            return scanned;
        }
        // Unknown, or a long name getopt would have taken abbreviated ("--fi"): refused, so that
        // a script's typo never means another option.
        if (option == nullptr || (c == 0 && longOf[static_cast<std::size_t>(index)] != option)) {
            scanned.error = "unknown option '" + name + "'";
            return scanned;
        }
        if (c == '?') {
            scanned.error = "option '" + name + "' takes no value";
            return scanned;
        }
        if (scanned.has(name)) {
            scanned.error = "option '" + name + "' given twice";
            return scanned;
        }
        scanned.options[name] = optarg != nullptr ? optarg : "";
    }
    for (int i = optind; i < argv.argc(); ++i) {
        scanned.words.emplace_back(argv.argv()[i]);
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
    std::string shortOptions = "+:"; // "+": the command ends the global options
    std::vector<option> longOptions;
    for (const GlobalOption& g : kGlobalOptions) {
        longOptions.push_back({g.name, g.takesValue ? required_argument : no_argument, nullptr, 0});
        if (g.shortName != 0) {
            shortOptions += g.shortName;
            shortOptions += g.takesValue ? ":" : "";
        }
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
    Argv args(argv.subspan(argv.empty() ? 0 : 1));
    while (scan.error.empty()) {
        int index = -1;
        optarg = nullptr;
        const int c =
            getopt_long(args.argc(), args.argv(), shortOptions.c_str(), longOptions.data(), &index);
        if (c == -1) {
            break;
        }
        const bool failed = c == '?' || c == ':';
        const bool isLong = failed ? optopt == 0 : c == 0;
        const std::string name = isLong
                                     ? OptionName(args.Taken())
                                     : "-" + std::string(1, static_cast<char>(failed ? optopt : c));
        const GlobalOption* option = nullptr;
        for (const GlobalOption& g : kGlobalOptions) {
            if (name == std::string("--") + g.name ||
                (g.shortName != 0 && name == std::string("-") + g.shortName)) {
                option = &g;
            }
        }
        if (c == ':') {
            scan.error = "option '" + name + "' needs a value";
        } else if (option == nullptr || (c == 0 && &kGlobalOptions[index] != option)) {
            scan.error = "unknown option '" + name + "'";
        } else if (c == '?') {
            scan.error = "option '" + name + "' takes no value";
        } else {
            scan.error = ApplyGlobal(*option, optarg != nullptr ? optarg : "", options, scan);
        }
    }
    // The command's index in the whole argv, its program name included.
    scan.commandIndex = static_cast<std::size_t>(optind);
    return scan;
}

std::string TakeGlobalOptions(std::vector<std::string>& args, GlobalOptions& options,
                              GlobalScan& scan) {
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            rest.insert(rest.end(), args.begin() + static_cast<long>(i), args.end());
            break;
        }
        const GlobalOption* option = GlobalNamed(arg);
        if (option == nullptr || option->name == std::string_view("help") ||
            option->name == std::string_view("version")) {
            rest.push_back(arg);
            continue;
        }
        std::string value;
        if (option->takesValue) {
            const std::size_t equals = arg.find('=');
            if (arg.starts_with("--") && equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (!arg.starts_with("--") && arg.size() > 2) {
                value = arg.substr(2);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return "option '" + arg + "' needs a value";
            }
        } else if (arg.find('=') != std::string::npos) {
            return "option '" + OptionName(arg) + "' takes no value";
        }
        if (std::string error = ApplyGlobal(*option, value, options, scan); !error.empty()) {
            return error;
        }
    }
    args = std::move(rest);
    return {};
}
