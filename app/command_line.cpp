// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>

#ifndef CLOCKBENCH_VERSION
#define CLOCKBENCH_VERSION "unknown"
#endif

namespace {

// Arguments are the file system's bytes; QFile's encoding keeps any of them round-trip.
QString FromArgument(const std::string& argument) {
    return QFile::decodeName(QByteArray::fromStdString(argument));
}

// Undoes FromArgument, so a path read through Qt reaches the options as the bytes the user typed.
std::string ToArgument(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

// The argument as typed that names an option QCommandLineParser did not know ("-platform",
// "--bogus=1"), for a message in the user's own words.
std::string TypedOption(const std::vector<std::string>& arguments, const QString& name) {
    for (const std::string& a : arguments) {
        // Whatever follows "--" is a file name even with a dash in front, so it cannot be the
        // unknown option.
        if (a == "--") {
            break;
        }
        // The count of leading dashes; npos for an argument made of dashes alone, which names no
        // option.
        const std::size_t start = a.find_first_not_of('-');
        if (a.size() < 2 || a[0] != '-' || start == std::string::npos) {
            continue;
        }
        // "--bogus=1" is cut to "--bogus", and its text from position 2, "bogus", is compared with
        // the name. The first '=' cannot come before `start`, so the substr below stays in range.
        const std::string typed = a.substr(0, a.find('='));
        if (FromArgument(typed.substr(start)) == name) {
            return typed;
        }
    }
    return "-" + ToArgument(name);
}

} // namespace

// The order of the checks decides the answer: help, version, an unknown option, a missing value,
// then the values themselves. The first failure is the one reported.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments) {
    ProgramOptions options;
    // Returns a copy of the shared options, so fields filled before the failure stay set; callers
    // go by `action`.
    auto fail = [&options](std::string why) {
        options.action = ProgramOptions::Action::Error;
        options.error = std::move(why);
        return options;
    };
    QCommandLineParser parser;
    // "-platform" is one unknown option, not -p -l -a ...; the program's own are -d, -h and -V.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({"h", "help"}, "help");
    const QCommandLineOption version({"V", "version"}, "version");
    // The value name is what makes an option take a value; help and version have none.
    const QCommandLineOption device({"d", "device"}, "device", "PATH");
    const QCommandLineOption record("record", "record", "FILE");
    parser.addOptions({help, version, device, record});
    // This only describes the argument to the parser, which accepts any number of files; the limit
    // of one is checked below.
    parser.addPositionalArgument("FILE", "register set");
    // parse() skips the first entry as the program's name; without it the user's first argument
    // would be lost.
    QStringList list{"clockbench"};
    for (const std::string& a : arguments) {
        list << FromArgument(a);
    }
    // Unlike process(), parse() returns on an error and keeps the options it did recognize, so
    // "--bogus --help" still gives the help.
    const bool parsed = parser.parse(list);
    // --help and --version answer whatever else is there.
    if (parser.isSet(help)) {
        options.action = ProgramOptions::Action::Help;
        return options;
    }
    if (parser.isSet(version)) {
        options.action = ProgramOptions::Action::Version;
        return options;
    }
    if (!parsed) {
        if (!parser.unknownOptionNames().isEmpty()) {
            return fail("unknown option " +
                        TypedOption(arguments, parser.unknownOptionNames().front()));
        }
        // An option with a value, given last without one.
        const std::string last = arguments.empty() ? "--device" : arguments.back();
        const std::string option = last.substr(0, last.find('='));
        if (option == "--record")
            return fail("--record needs a file to write the script to");
        return fail(option + " needs a device path (see clockbench-cli list)");
    }
    if (parser.isSet(device)) {
        options.device = ToArgument(parser.value(device));
        // "--device=" parses with an empty value, which would otherwise pass for no choice of
        // board.
        if (options.device.empty()) {
            return fail("--device needs a device path (see clockbench-cli list)");
        }
    }
    if (parser.isSet(record)) {
        options.recordTo = ToArgument(parser.value(record));
        if (options.recordTo.empty()) {
            return fail("--record needs a file to write the script to");
        }
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        return fail("only one register-set file can be loaded at a time");
    }
    if (!files.isEmpty()) {
        options.fileToLoad = ToArgument(files.front());
        // An empty argument counts as a file here, but an empty fileToLoad means none, so it would
        // be dropped silently.
        if (options.fileToLoad.empty()) {
            return fail("an empty file name");
        }
    }
    return options;
}

// Written by hand, not generated from the parser, so a change to the options above has to be
// repeated here.
std::string ProgramUsage() {
    return "Usage: clockbench [--device PATH] [--record SCRIPT] [FILE]\n"
           "Shows the Orvane evaluation board's clock chip as a live block diagram and lets you\n"
           "change its registers, its EEPROM configuration slots and its ports.\n"
           "\n"
           "  -d, --device PATH  use this board (a path as 'clockbench-cli list' prints it)\n"
           "                     instead of the first bridge that opens\n"
           "  --record SCRIPT    write every change made to the board, as it is made, into\n"
           "                     SCRIPT as Python using the clockbench module; the Record\n"
           "                     button of the Orvane page starts and stops it too\n"
           "  FILE               a register set (.cbregs) to offer for loading into the board\n"
           "  -h, --help         show this help and exit\n"
           "  -V, --version      show the version and exit\n"
           "\n"
           "Without a board, clockbench-sim runs a simulated one.\n";
}

std::string ProgramVersion() {
    return std::string("clockbench ") + CLOCKBENCH_VERSION + "\n";
}
