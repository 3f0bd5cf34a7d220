// SPDX-License-Identifier: MIT
// clockbench-sim: one simulated evaluation board on a socket in the device directory, with a line
// console on standard input.
#include "boardsim/board.h"
#include "boardsim/pll.h"
#include "boardsim/server.h"
#include "boardsim/tool/console.h"
#include "boardsim/tool/paths.h"
#include "model/printable_text.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace boardsim;

// Runs one simulated board as a process. The options are parsed into Settings, from which main
// builds a Board and then a Server that answers clients on its own thread. The main thread
// meanwhile waits in poll for console input or for a byte from the signal handler. The order of
// the start matters: standard descriptors first, then the signal pipe, the board, the trace
// observer and the server, and only then is g_serving set. The shutdown clears the flag, stops the
// server and saves the EEPROM last.
constexpr const char* kUsage =
    "usage: clockbench-sim [options]\n"
    "Serves one simulated evaluation board on DIR/NAME.sock, DIR being $PYXALINK_DEVICE_DIR,\n"
    "else $XDG_RUNTIME_DIR/pyxalink, else /tmp/pyxalink-<uid>.\n"
    "  --name NAME        socket name (default board)\n"
    "  --revision N       chip revision 0..7 (default 0)\n"
    "  --part 4402|2280   chip part (default 4402)\n"
    "  --straps N         address straps ADD1:ADD0, 0..3 (default 0)\n"
    "  --eeprom FILE      EEPROM contents kept in FILE (default\n"
    "                     $XDG_STATE_HOME/clockbench/eeprom.bin)\n"
    "  --no-eeprom-file   EEPROM in memory only\n"
    "  --fin MHZ          the input clock: the PLL then locks only while its VCO lies\n"
    "                     in the range of the selected inductor, and the outputs carry\n"
    "                     clocks (default: no clock model; lock follows PLL Enable)\n"
    "  --lock-time MS     how long the PLL takes to lock after a change of M, N, the\n"
    "                     inductor, PLL Enable or the input clock (default 10)\n"
    "  --timing T         how long answers take: instant (default), usb-fs (a full-speed\n"
    "                     bridge: 1 ms a request), usb-hs (high speed: 125 us), each plus\n"
    "                     the I2C bus time and 5 ms for an EEPROM write cycle\n"
    "  --trace            print every request and its answer\n"
    "  --no-console       no console: serve until SIGINT or SIGTERM\n"
    "  --version          the version\n"
    "  --help             this text\n";

// Trace lines come from the board's request observer while the main loop prints console answers;
// the lock keeps each text whole.
std::mutex g_printMutex;

// SIGINT and SIGTERM: while the board serves, they wake the main loop through a pipe, which shuts
// down cleanly; before that and during the shutdown they end the program at once, as by default,
// so that nothing in the start (a file, a socket) can hold them off.
int g_stopWrite = -1;
std::atomic<bool> g_serving{false};
// A signal handler may use an atomic only when it is lock-free; one built on a lock could deadlock
// if the signal interrupted its holder.
static_assert(std::atomic<bool>::is_always_lock_free);

void onStopSignal(int sig) {
    if (!g_serving.load()) {
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        // The signal is blocked while its own handler runs, so the raised one stays pending and
        // takes its default action once this returns.
        return;
    }
    // The handler can interrupt code that is about to look at errno, and the write below may
    // change it.
    int saved = errno;
    char wake = 1;
    // The result does not matter: if the pipe is full, a byte is already waiting and poll wakes
    // anyway.
    [[maybe_unused]] ssize_t n = ::write(g_stopWrite, &wake, 1);
    errno = saved;
}

// The read end of the pipe, or -1.
int catchStopSignals() {
    int fds[2];
    // Non-blocking, so that the handler's write can never hang on a full pipe.
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        return -1;
    }
    // Stored before the handlers are installed, so they find a valid descriptor.
    g_stopWrite = fds[1];
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Restarts many interrupted calls by themselves, but not poll, which still returns EINTR; the
    // main loop handles that.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return fds[0];
}

// Flushed under the same lock, so the text appears promptly when standard output is a pipe or a
// file.
void print(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_printMutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// What the command line decides. The flag eepromFile says whether a file is used at all, while
// board.eepromFile holds its path; main settles the two after parsing, so --no-eeprom-file wins
// over --eeprom in either order.
struct Settings {
    BoardOptions board;
    std::string name = "board";
    bool eepromFile = true;
    bool trace = false;
    bool console = true;
};

// Accepts a whole decimal number within low..high, both included. "7x", "+7", an empty text and an
// overflow fail. A number outside the range is still stored in value, so callers use it only after
// true.
bool parseInt(const std::string& text, int low, int high, int& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// 0 to go on, else the exit code (-1: done, as after --help).
int parseArguments(int argc, char** argv, Settings& s) {
    // The codes start far above any character, so they cannot collide with the '?' and ':' that
    // getopt_long returns. Their order must match kOptions, because c - kName indexes that table:
    // kTiming is 1006 and finds entry 6, "timing".
    enum : int {
        kName = 1000,
        kRevision,
        kPart,
        kStraps,
        kEeprom,
        kNoEepromFile,
        kTiming,
        kFin,
        kLockTime,
        kTrace,
        kNoConsole,
        kVersion,
        kHelp,
    };
    static const option kOptions[] = {
        {"name", required_argument, nullptr, kName},
        {"revision", required_argument, nullptr, kRevision},
        {"part", required_argument, nullptr, kPart},
        {"straps", required_argument, nullptr, kStraps},
        {"eeprom", required_argument, nullptr, kEeprom},
        {"no-eeprom-file", no_argument, nullptr, kNoEepromFile},
        {"timing", required_argument, nullptr, kTiming},
        {"fin", required_argument, nullptr, kFin},
        {"lock-time", required_argument, nullptr, kLockTime},
        {"trace", no_argument, nullptr, kTrace},
        {"no-console", no_argument, nullptr, kNoConsole},
        {"version", no_argument, nullptr, kVersion},
        {"help", no_argument, nullptr, kHelp},
        {nullptr, 0, nullptr, 0},
    };
    // Prints the reason and the usage to standard error and gives the exit code for a bad command
    // line.
    auto bad = [](const std::string& what) {
        std::cerr << "clockbench-sim: " << PrintableText(what) << "\n" << kUsage;
        return 2;
    };
    opterr = 0; // the messages are ours
    for (;;) {
        int index = -1;
        // Cleared each round, so the test for a separate value below sees only what this option
        // brought.
        optarg = nullptr;
        // The leading ':' makes a missing value come back as ':' instead of '?', and with no
        // letters after it there are no short options.
        int c = getopt_long(argc, argv, ":", kOptions, &index);
        if (c == -1) {
            break;
        }
        // The argument the option came from: the one before a separate value.
        const bool separate = optarg != nullptr && optarg == argv[optind - 1] && optind >= 2;
        // After "--name foo" optind lies past both words, so the option is at optind - 2. After
        // "--name=foo" the value lies inside the same word, at optind - 1.
        const std::string typed = argv[separate ? optind - 2 : optind - 1];
        if (c == ':') {
            c = optopt; // a missing value: the option refuses "" with its own message
        }
        // getopt_long takes an unambiguous abbreviation; only whole names are options here.
        if (c != '?' &&
            typed.substr(0, typed.find('=')) != std::string("--") + kOptions[c - kName].name) {
            // For example, getopt_long takes "--rev=3" as revision; cut at the '=' it is "--rev",
            // which differs from "--revision" and is refused.
            return bad("unknown option " + typed);
        }
        const std::string value = optarg != nullptr ? optarg : "";
        int n = 0;
        switch (c) {
        case kHelp:
            std::cout << kUsage;
            // Ends the parsing at once, so arguments after --help or --version are not looked at.
            return -1;
        case kVersion:
            std::cout << "clockbench-sim " CLOCKBENCH_VERSION "\n";
            return -1;
        case kTiming:
            if (auto timing = timingFromName(value)) {
                s.board.timing = *timing;
                break;
            }
            return bad("--timing wants instant, usb-fs or usb-hs");
        case kFin:
            if (auto hz = hertzFromMegahertzText(value)) {
                // Setting the option at all turns the clock model on: --fin 0 means an input with
                // no clock, while leaving --fin out means no model.
                s.board.inputHz = *hz;
                break;
            }
            return bad("--fin wants a frequency in MHz, 0 to " + std::to_string(kMaxInputMhz) +
                       ", at most six decimals");
        case kLockTime:
            if (!parseInt(value, 0, 60'000, n)) {
                return bad("--lock-time wants milliseconds, 0 to 60000");
            }
            s.board.lockTime = std::chrono::milliseconds(n);
            break;
        case kName:
            // The name becomes a file name in the device directory, so a slash would put the
            // socket in another folder.
            if (value.empty() || value.find('/') != std::string::npos) {
                return bad("--name wants a name without '/'");
            }
            s.name = value;
            break;
        case kRevision:
            if (!parseInt(value, 0, 7, n)) {
                return bad("--revision wants 0..7");
            }
            s.board.revision = n;
            break;
        case kPart:
            if (value != "4402" && value != "2280") {
                return bad("--part wants 4402 or 2280");
            }
            // The check above leaves only two possible values.
            s.board.part = value == "4402" ? Part::QLK4402 : Part::QLK2280;
            break;
        case kStraps:
            // Two strap bits, ADD1 then ADD0: 2 means ADD1 is 1 and ADD0 is 0.
            if (!parseInt(value, 0, 3, n)) {
                return bad("--straps wants 0..3");
            }
            s.board.addressStraps = static_cast<std::uint8_t>(n);
            break;
        case kEeprom:
            if (value.empty()) {
                return bad("--eeprom wants a file");
            }
            s.board.eepromFile = value;
            break;
        case kNoEepromFile:
            s.eepromFile = false;
            break;
        case kTrace:
            s.trace = true;
            break;
        case kNoConsole:
            s.console = false;
            break;
        default:
            return bad("unknown option " + typed);
        }
    }
    // getopt_long leaves words that are not options at the end; the program takes none, so the
    // first one is refused.
    if (optind < argc) {
        return bad("unknown option " + std::string(argv[optind]));
    }
    return 0;
}

// Started with a standard descriptor closed, the board's socket or its EEPROM file would take that
// number and receive its messages; and a message to a standard error nobody reads (a full pipe, a
// stopped terminal) is dropped, not waited on. (The simulated board links nothing of the
// program's, so it keeps its own few lines for what ops/standard_streams does for the others.)
void openStandardStreams() {
    // Ascending order matters: open returns the lowest free number, so once the lower ones are
    // filled it normally gives fd itself, and the dup2 covers any other case. A standard input
    // opened this way reads as end of input, which ends a run with the console.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
    struct stat st {};
    if (::fstat(STDERR_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        // A description of our own: the one shared with the shell keeps its flags.
        const int own = open("/proc/self/fd/2", O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY);
        // If the reopening fails, standard error simply stays as it was.
        if (own >= 0) {
            dup2(own, STDERR_FILENO);
            close(own);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before anything that opens a descriptor.
    openStandardStreams();
    Settings settings;
    // Zero goes on. The -1 of --help and --version becomes exit code 0, and a bad command line
    // exits with 2.
    if (int rc = parseArguments(argc, argv, settings)) {
        return rc < 0 ? 0 : rc;
    }
    if (!settings.eepromFile) {
        // An empty path stands for an EEPROM kept in memory only; the steps below test for it.
        settings.board.eepromFile.clear();
    } else if (settings.board.eepromFile.empty()) {
        settings.board.eepromFile = tool::defaultEepromFile();
    }
    if (!settings.board.eepromFile.empty() && !tool::makeParentFolders(settings.board.eepromFile)) {
        std::cerr << "clockbench-sim: cannot make the folder of "
                  << PrintableText(settings.board.eepromFile) << ": " << std::strerror(errno)
                  << "\n";
        return 1;
    }

    // A vanished client must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    int stopFd = catchStopSignals();
    if (stopFd < 0) {
        std::perror("clockbench-sim: pipe");
        return 1;
    }

    settings.board.powered = true;
    settings.board.i2cClosed = true;
    Board board(settings.board);
    // A problem with the EEPROM file is reported, but the board is served all the same.
    if (std::string problem = board.eepromProblem(); !problem.empty()) {
        std::cerr << "clockbench-sim: " << PrintableText(problem) << "\n";
    }
    if (settings.trace) {
        // Set before the server starts, so the first request is traced too.
        board.setRequestObserver([](const LogEntry& e) { print(tool::traceLine(e) + "\n"); });
    }
    // Declared after board and so destroyed before it: the server stops while the board it refers
    // to still exists, on the early return as well.
    Server server(board, tool::deviceDirectory(), settings.name);
    if (!server.start()) {
        // One byte of sun_path is kept for the terminator. The length is compared only after a
        // failed start, to choose the message that helps.
        const std::size_t room = sizeof(sockaddr_un{}.sun_path) - 1;
        if (server.socketPath().size() > room) {
            std::cerr << "clockbench-sim: the name is too long: "
                      << PrintableText(server.socketPath()) << " is " << server.socketPath().size()
                      << " bytes, and a socket's path holds at most " << room
                      << "; choose a shorter --name\n";
        } else {
            std::cerr << "clockbench-sim: cannot listen on " << PrintableText(server.socketPath())
                      << " (another board there, or the folder cannot be made)\n";
        }
        return 1;
    }
    // From here a signal writes to the pipe instead of ending the program. One that arrives while
    // the banner is being built waits there until the loop polls.
    g_serving = true;
    std::ostringstream banner;
    banner << "clockbench-sim: board on " << PrintableText(server.socketPath()) << "\n";
    // The library skips a device directory that others could plant a board in.
    struct stat dir {};
    // 022 are the write bits of group and others: mode 0755 passes, while 0775 leaves 020 and
    // brings the warning. The board is served either way.
    if (::stat(tool::deviceDirectory().c_str(), &dir) == 0 &&
        (dir.st_uid != ::getuid() || (dir.st_mode & 022) != 0)) {
        banner << "clockbench-sim: warning: " << PrintableText(tool::deviceDirectory())
               << " is not private to this user; the library will not look in it\n";
    }
    if (!settings.board.eepromFile.empty() && board.eepromProblem().empty()) {
        banner << "clockbench-sim: EEPROM kept in " << PrintableText(settings.board.eepromFile)
               << "\n";
    }
    if (settings.board.timing != Timing::Instant) {
        banner << "clockbench-sim: answers take as long as on a board with a "
               << (settings.board.timing == Timing::UsbFullSpeed ? "full" : "high")
               << "-speed USB bridge\n";
    }
    if (const std::optional<std::int64_t> hz = settings.board.inputHz) {
        banner << "clockbench-sim: "
               << (*hz > 0 ? "input clock " + megahertzText(*hz) + " MHz"
                           : std::string("no input clock connected"))
               << "; the PLL locks where its VCO can, "
               << std::chrono::duration_cast<std::chrono::milliseconds>(settings.board.lockTime)
                      .count()
               << " ms after a change\n";
    }
    if (settings.console) {
        banner << "type help for the commands\n";
    }
    // Printed in one call, because the server is already answering and trace lines could otherwise
    // fall between the banner's lines.
    print(banner.str());

    // Input that has been read but not yet ended by a newline; it is kept from one read to the
    // next.
    std::string pending;
    bool running = true;
    while (running) {
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // Without the console only the stop pipe is watched; a standard input at its end would
        // otherwise wake poll again and again.
        if (::poll(fds, settings.console ? 2 : 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // Checked before the input, so a stop request wins over console lines that arrived with
        // it.
        if (fds[0].revents & POLLIN) {
            break;
        }
        // Any event counts, not only POLLIN: a closed pipe may report just a hang-up, and the read
        // below must then see the end of input.
        if (!settings.console || fds[1].revents == 0) {
            continue;
        }
        char chunk[512];
        ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // End of input quits, after a last line that had no line end.
            std::ostringstream answer;
            tool::runConsoleLine(board, pending, answer);
            print(answer.str());
            break;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
        // One read may bring several lines or part of one. "plug\nre" runs plug and leaves "re"
        // for the next read. Testing running first means that lines after quit are not carried
        // out.
        for (auto nl = pending.find('\n'); running && nl != std::string::npos;
             nl = pending.find('\n')) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            std::ostringstream answer;
            running = tool::runConsoleLine(board, line, answer);
            print(answer.str());
        }
        // Complete lines are gone by now, so only an unfinished line is measured; the limit keeps
        // input without newlines from growing without end.
        if (pending.size() > 4096) {
            print("line too long; dropped\n");
            pending.clear();
        }
    }
    // A second signal from here on ends the program at once; the file is replaced atomically, so
    // it then holds what the last save wrote.
    g_serving = false;
    // Comes before the save, so that no client is still being served while the EEPROM is written
    // out.
    server.stop();
    if (!board.flushEeprom()) {
        std::cerr << "clockbench-sim: " << PrintableText(board.eepromProblem()) << "\n";
    }
    return 0;
}
