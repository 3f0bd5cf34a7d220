// SPDX-License-Identifier: MIT
// clockbench-cli: the board's operations from the command line, git style.
#include "cli/arguments.h"
#include "cli/command.h"
#include "cli/every_board.h"
#include "cli/interrupt.h"
#include "cli/session.h"
#include "cli/terminal.h"
#include "model/printable_text.h"
#include "ops/board_link.h"
#include "ops/standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef CLOCKBENCH_VERSION
// Takes a command line from arguments to exit status. Global options are scanned first, then the
// command is looked up and its prepare step turns the remaining arguments into a Prepared: a usage
// error or a function to run, plus what it needs and whether to ask. Refusals and the confirmation
// come before a Session opens a board, so a mistyped command sends nothing. The run then goes
// through one Session, or through RunOnEachBoard with --all, and its status is returned once
// standard output has been flushed and checked.
#define CLOCKBENCH_VERSION "unknown"
#endif

namespace {

constexpr char kGlobalHelp[] =
    "usage: clockbench-cli [global options] COMMAND [args]\n"
    "\n"
    "Global options (before or after the command):\n"
    "  -d, --device PATH    the board as 'list' prints it (default: the first that opens)\n"
    "      --all            the command on each board 'list' prints, in turn; the exit\n"
    "                       status is the worst of them\n"
    "      --json           machine output on stdout, one JSON document\n"
    "  -y, --yes            change the EEPROM without asking\n"
    "      --clock 100|400  I2C bus clock for chip transfers in kHz (default 400)\n"
    "      --wait SECONDS   wait that long for a board another program holds (in turn)\n"
    "      --trace          one line per board request on stderr (the library's trace)\n"
    "  -h, --help           this help; 'clockbench-cli COMMAND --help' for a command\n"
    "  -V, --version        the program's version\n"
    "\n"
    "Commands:\n";

constexpr char kExitHelp[] =
    "\n"
    "Exit status: 0 done, 1 the board failed a request, 2 usage error (nothing sent),\n"
    "3 no board, or the board is in use by another program.\n";

void PrintGlobalHelp(std::FILE* stream) {
    std::fputs(kGlobalHelp, stream);
    for (const Command& command : Commands()) {
        // Names and summaries are printed by length because a string_view need not end in a null
        // character; -12 pads the names into a column.
        std::fprintf(stream, "  %-12.*s %.*s\n", static_cast<int>(command.name.size()),
                     command.name.data(), static_cast<int>(command.summary.size()),
                     command.summary.data());
    }
    std::fputs(kExitHelp, stream);
}

void PrintCommandHelp(const Command& command) {
    std::printf("usage: clockbench-cli [global options] %.*s %.*s\n\n%.*s\n",
                static_cast<int>(command.name.size()), command.name.data(),
                static_cast<int>(command.synopsis.size()), command.synopsis.data(),
                static_cast<int>(command.summary.size()), command.summary.data());
    if (!command.help.empty()) {
        std::printf("\n%.*s", static_cast<int>(command.help.size()), command.help.data());
    }
}

// Returns the usage status so that callers can report and leave in one statement. A null command
// means none was recognised or the mistake is not tied to one, and the hint then points to the
// global help.
int UsageError(std::string_view message, const Command* command) {
    std::fprintf(stderr, "%s: %s\n", kProgramName.data(), PrintableText(message).c_str());
    if (command != nullptr) {
        std::fprintf(stderr, "usage: clockbench-cli %.*s %.*s\n",
                     static_cast<int>(command->name.size()), command->name.data(),
                     static_cast<int>(command->synopsis.size()), command->synopsis.data());
        std::fprintf(stderr, "Try 'clockbench-cli %.*s --help'.\n",
                     static_cast<int>(command->name.size()), command->name.data());
    } else {
        std::fputs("Try 'clockbench-cli --help'.\n", stderr);
    }
    return kExitUsage;
}

// "unknown command 'stats'; did you mean 'status'?" when one is near.
std::string UnknownCommand(const std::string& name) {
    std::string message = "unknown command '" + name + "'";
    for (const Command& command : Commands()) {
        const std::string_view candidate = command.name;
        // Compares at most the first three letters: "stats" is cut to "sta", which "status" starts
        // with. The first match in table order wins. An empty name would be a prefix of every
        // command, so it gets no suggestion.
        if (candidate.starts_with(name.substr(0, 3)) && !name.empty()) {
            message += "; did you mean '" + std::string(candidate) + "'?";
            break;
        }
    }
    return message;
}

bool AsksForHelp(std::span<const std::string> args) {
    for (const std::string& arg : args) {
        // Words after "--" are operands, so a "--help" there is not a request for help.
        if (arg == "--") {
            return false;
        }
        if (arg == "-h" || arg == "--help") {
            return true;
        }
    }
    return false;
}

// "slot store": the command and the word that says what it does.
std::string Spoken(const Command& command, std::span<const std::string> args) {
    std::string text(command.name);
    if (!args.empty()) {
        text += " " + args[0];
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    OpenClosedStandardStreams();
    DropUnreadMessages();
    const std::vector<std::string> args(argv, argv + argc);
    GlobalOptions options;
    const GlobalScan scan = ScanGlobalOptions(args, options);
    if (!scan.error.empty()) {
        return UsageError(scan.error, nullptr);
    }
    if (scan.version) {
        std::printf("clockbench-cli %s\n", CLOCKBENCH_VERSION);
        return kExitDone;
    }
    // An index past the end means that no command was given. Help that was asked for goes to
    // stdout with status 0; a bare call gets the same text on stderr with status 2, keeping it out
    // of piped results.
    if (scan.commandIndex >= args.size()) {
        if (scan.help) {
            PrintGlobalHelp(stdout);
            return kExitDone;
        }
        PrintGlobalHelp(stderr);
        return kExitUsage;
    }
    const std::string& name = args[scan.commandIndex];
    const Command* command = FindCommand(name);
    if (command == nullptr) {
        return UsageError(UnknownCommand(name), nullptr);
    }
    std::vector<std::string> commandArgs(args.begin() + static_cast<long>(scan.commandIndex) + 1,
                                         args.end());
    GlobalScan after;
    // Global options may also follow the command, so its arguments get a second pass that works on
    // the same `options` as the first.
    if (const std::string error = TakeGlobalOptions(commandArgs, options, after); !error.empty()) {
        return UsageError(std::string(command->name) + ": " + error, command);
    }
    // Answered before prepare, so help is shown even with arguments that the command would refuse.
    if (scan.help || AsksForHelp(commandArgs)) {
        PrintCommandHelp(*command);
        return kExitDone;
    }

    // prepare receives only arguments and options, no Session; its complaints therefore appear
    // before this run opens a board.
    Prepared prepared = command->prepare(Invocation{commandArgs, options});
    if (!prepared.usageError.empty()) {
        return UsageError(std::string(command->name) + ": " + prepared.usageError, command);
    }
    if (!prepared.run) {
        // A command's prepare that neither refused nor said what to do: nothing is sent.
        return UsageError(std::string(command->name) + ": nothing to do", command);
    }
    std::vector<std::string> boards;
    if (options.all) {
        // The two options contradict each other, and neither is silently preferred.
        if (!options.device.empty()) {
            return UsageError("--all runs on each board; --device names one", nullptr);
        }
        if (!prepared.needsBoard) {
            return UsageError(Spoken(*command, commandArgs) +
                                  ": uses no board; --all runs a command on each board",
                              command);
        }
        if (!prepared.writesFile.empty()) {
            // Each board's file would replace the one before: all but the last would be lost.
            return UsageError(Spoken(*command, commandArgs) + ": writes one file, '" +
                                  prepared.writesFile +
                                  "', which each board would replace; run it with -d PATH for "
                                  "each board",
                              command);
        }
        // Listed once, before the confirmation, so the boards named in the question are the ones
        // the run goes through. A listing that failed and an empty one are treated alike: status
        // 3.
        boards = ListDevicePaths().value_or(std::vector<std::string>{});
        if (boards.empty()) {
            std::fprintf(stderr, "%s: %s\n", kProgramName.data(),
                         PrintableText(NoBoardText({}, ENODEV)).c_str());
            return kExitNoBoard;
        }
    }
    // Asked once for the whole run, even with --all. CatchInterrupts is called further down, so a
    // Ctrl-C at this prompt is not yet turned into the polled flag.
    if (!prepared.confirm.empty() && !options.yes) {
        switch (Confirm(options.all ? EveryBoardQuestion(boards, prepared.confirm)
                                    : prepared.confirm)) {
        case Confirmation::Yes:
            break;
        case Confirmation::No:
            std::fputs("clockbench-cli: not confirmed; nothing was sent to the board\n", stderr);
            return kExitUsage;
        case Confirmation::NoTerminal:
            std::fprintf(stderr,
                         "clockbench-cli: '%s' changes the board and there is no terminal "
                         "to confirm on; add -y to go ahead\n",
                         PrintableText(Spoken(*command, commandArgs)).c_str());
            return kExitUsage;
        }
    }
    if (options.trace) {
        // The library's trace, for this command only: it reads the variable when it opens.
        setenv("PYXALINK_TRACE", "-", 1);
    }
    // From here a Ctrl-C stops a long sequence at its next byte, with its EEPROM window closed.
    CatchInterrupts();
    // The lambda gives the Session a scope of its own: its destructor closes the board before the
    // output is checked below, whichever return is taken.
    const int status = [&] {
        if (options.all) {
            return RunOnEachBoard(boards, prepared, options);
        }
        Session session(options);
        // A command that needs no board still gets a Session, for its output and messages, but
        // Open is skipped.
        if (prepared.needsBoard) {
            if (const int opened = session.Open(); opened != kExitDone) {
                return opened;
            }
        }
        return prepared.run(session);
    }();
    // A result that never reached its file (a full disk, a closed pipe) is not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "clockbench-cli: cannot write the results: %s\n",
                     std::strerror(errno));
        // Only a success is turned into a failure here; a status such as 3 or 130 says more and is
        // kept.
        return status == kExitDone ? static_cast<int>(kExitBoardFailed) : status;
    }
    return status;
}
