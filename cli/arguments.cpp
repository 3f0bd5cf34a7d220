// SPDX-License-Identifier: MIT
#include "cli/arguments.h"

#include "cli/command.h"

#include <getopt.h>

#include <charconv>
#include <vector>

namespace {

// "--fin" of "--fin=25".
std::string OptionName(const std::string& arg) {
    return arg.substr(0, arg.find('='));
}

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

    // One getopt_long step, with the option as it was typed.
    struct Step {
        int c;            // getopt_long's answer: -1 at the end, 1 a word (in optarg)
        std::string name; // "--fin" (of "--fin=25"), "-o"
        int index;        // into the long options; -1 for a short one
    };
    Step Next(const std::string& shortOptions, const std::vector<option>& longOptions) {
        int index = -1;
        optarg = nullptr;
        const int c = getopt_long(argc(), argv(), shortOptions.c_str(), longOptions.data(), &index);
        if (c == -1 || c == 1) {
            return {c, {}, -1};
        }
        const bool failed = c == '?' || c == ':';
        if (failed ? optopt == 0 : c == 0) {
            return {c, OptionName(Taken()), index};
        }
        return {c, "-" + std::string(1, static_cast<char>(failed ? optopt : c)), -1};
    }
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

// Why a step is not an option taken as it stands, or "". `known`: the typed name is an option's
// whole name; `same`: for a long option, getopt_long took that one (not another it abbreviates).
std::string Refused(const Argv::Step& step, bool known, bool same) {
    if (step.c == ':') {
        return "option '" + step.name + "' needs a value";
    }
    // A long name getopt_long would have taken abbreviated ("--fi") is refused too, so that a
    // script's typo never means another option.
    if (!known || (step.c == 0 && !same)) {
        return "unknown option '" + step.name + "'";
    }
    if (step.c == '?') {
        return "option '" + step.name + "' takes no value";
    }
    return {};
}

struct GlobalOption {
    const char* name; // without "--"
    char shortName;   // 0: none
    bool takesValue;
};

constexpr GlobalOption kGlobalOptions[] = {
    {"help", 'h', false}, {"version", 'V', false}, {"json", 0, false},
    {"yes", 'y', false},  {"trace", 0, false},     {"device", 'd', true},
    {"clock", 0, true},   {"wait", 0, true},       {"all", 0, false},
};

constexpr double kMaxWaitSeconds = 86400;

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
    } else if (name == "all") {
        options.all = true;
    } else if (name == "device") {
        if (value.empty()) {
            return "option '--device' needs a device path";
        }
        options.device = value;
    } else if (name == "wait") {
        // The whole text a number in the C locale: "5", "0.5", not "5s" or "".
        double seconds = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        if (value.empty() || ec != std::errc() || end != value.data() + value.size() ||
            !(seconds >= 0) || seconds > kMaxWaitSeconds) {
            return "invalid --wait '" + value + "' (seconds, 0 to 86400)";
        }
        options.waitMs = static_cast<int>(seconds * 1000);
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
    for (Argv::Step step; (step = argv.Next(shortOptions, longOptions)).c != -1;) {
        if (step.c == 1) {
            scanned.words.emplace_back(optarg);
            continue;
        }
        const CommandOption* option = nullptr;
        for (const CommandOption& candidate : known) {
            if (candidate.name == step.name) {
                option = &candidate;
            }
        }
        const bool same = step.index >= 0 && longOf[static_cast<std::size_t>(step.index)] == option;
        scanned.error = Refused(step, option != nullptr, same);
        if (!scanned.error.empty()) {
            return scanned;
        }
        const std::string& name = step.name;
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
    for (Argv::Step step;
         scan.error.empty() && (step = args.Next(shortOptions, longOptions)).c != -1;) {
        const GlobalOption* option = nullptr;
        for (const GlobalOption& g : kGlobalOptions) {
            if (step.name == std::string("--") + g.name ||
                (g.shortName != 0 && step.name == std::string("-") + g.shortName)) {
                option = &g;
            }
        }
        const bool same = step.index >= 0 && &kGlobalOptions[step.index] == option;
        scan.error = Refused(step, option != nullptr, same);
        if (scan.error.empty()) {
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
