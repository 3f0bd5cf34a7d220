// SPDX-License-Identifier: MIT
// pyxa-usb-gadget: the simulated evaluation board as a USB device. On a machine with a USB
// device controller (or dummy_hcd) it presents the bridge's vendor and product ID and answers
// every vendor request from the board, so the host runs its real USB stack against it.
#include "boardsim/board.h"
#include "bridge/platform/usb_ids.h"
#include "tools/usb_gadget/board_requests.h"
#include "tools/usb_gadget/control.h"
#include "tools/usb_gadget/ffs_gadget.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: pyxa-usb-gadget [options]\n"
    "Presents one simulated evaluation board as a USB bridge through configfs and FunctionFS\n"
    "(needs root, libcomposite and usb_f_fs). Control commands on standard input; \"help\" lists\n"
    "them. Ends at \"quit\", at the end of standard input, or on SIGINT or SIGTERM.\n"
    "  --name NAME        gadget name (default pyxa)\n"
    "  --udc NAME         device controller (default the first in /sys/class/udc)\n"
    "  --revision N       chip revision 0..7 (default 0)\n"
    "  --part 4402|2280   chip part (default 4402)\n"
    "  --straps N         address straps ADD1:ADD0, 0..3 (default 0)\n"
    "  --eeprom FILE      EEPROM contents kept in FILE (default: in memory only)\n"
    "  --trace            print every request and its answer on standard error\n"
    "  --help             this text\n";

// The `board` half goes to the simulator and the `gadget` half to the USB side. main() fills in
// the USB identity before parsing, and no option touches those fields, so they keep those values.
struct Settings {
    boardsim::BoardOptions board;
    usbgadget::GadgetOptions gadget;
    bool trace = false;
};

// The whole text must be a number in range: "3x" fails because parsing stops before `end`, and an
// empty string fails in from_chars. An out-of-range number is still stored in `value`, so use it
// only when this returns true.
bool parseInt(const char* text, int low, int high, int& value) {
    const char* end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && p == end && value >= low && value <= high;
}

// 0 to go on, else the exit code.
int parseArguments(int argc, char** argv, Settings& s) {
    // Each branch tests its value along with its name, so a missing or invalid value falls through
    // to the last else. "--revision 9" is therefore reported as a bad "--revision".
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        int n = 0;
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            // Negative means stop but succeed; main() turns it into exit code 0.
            return -1;
        } else if (arg == "--trace") {
            s.trace = true;
        } else if (arg == "--name" && next && *next && !std::strchr(next, '/')) {
            s.gadget.name = argv[++i];
        } else if (arg == "--udc" && next && *next) {
            s.gadget.udc = argv[++i];
        } else if (arg == "--revision" && next && parseInt(next, 0, 7, n)) {
            s.board.revision = n;
            ++i;
        } else if (arg == "--part" && next &&
                   (std::strcmp(next, "4402") == 0 || std::strcmp(next, "2280") == 0)) {
            s.board.part =
                std::strcmp(next, "4402") == 0 ? boardsim::Part::QLK4402 : boardsim::Part::QLK2280;
            ++i;
        } else if (arg == "--straps" && next && parseInt(next, 0, 3, n)) {
            s.board.addressStraps = static_cast<std::uint8_t>(n);
            ++i;
        } else if (arg == "--eeprom" && next && *next) {
            s.board.eepromFile = argv[++i];
        } else {
            std::fprintf(stderr, "pyxa-usb-gadget: bad argument %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    return 0;
}

void print(const std::string& text) {
    // The flush matters when stdout is a pipe: the reply would otherwise sit in the buffer while
    // the reader waits for it.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

const char* kControlHelp = "commands: fail N, nack on|off, unplug, plug, clear, log, regs,\n"
                           "  setregs B0..B7, port N, setport N V, eeprom ADDR LEN,\n"
                           "  seteeprom ADDR B.., mode, usb, quit\nok\n";

} // namespace

int main(int argc, char** argv) {
    Settings settings;
    settings.gadget.vendorId = pyxa::kBridgeVendorId;
    settings.gadget.productId = pyxa::kBridgeProductId;
    settings.gadget.manufacturer = "Clockbench";
    settings.gadget.product = "Pyxa bridge (simulated board)";
    settings.gadget.serial = "SIM0001";
    if (int r = parseArguments(argc, argv, settings); r != 0)
        return r < 0 ? 0 : r;

    // Signals arrive on a descriptor so the loop ends cleanly and the gadget is taken down.
    sigset_t signals;
    // Blocking must come with the descriptor: an unblocked SIGINT or SIGTERM would kill the
    // process before ~FfsGadget could remove the configfs tree. SIGPIPE is included, so a reader
    // that closes stdout also ends the loop in an orderly way.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGPIPE);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

    boardsim::Board board(settings.board);
    // Declared after `board`, so it is destroyed first. Each return below this point runs its
    // destructor, which takes the gadget down.
    usbgadget::FfsGadget gadget(settings.gadget);
    std::string error;
    if (!gadget.create(error)) {
        std::fprintf(stderr, "pyxa-usb-gadget: %s\n", error.c_str());
        return 1;
    }
    // Ties the simulated cable to the controller: plugging binds, unplugging unbinds. A failure is
    // only printed here, not passed back to the board.
    board.setPlugListener([&gadget](bool plugged) {
        std::string e;
        if (!(plugged ? gadget.bind(e) : gadget.unbind(e)))
            std::fprintf(stderr, "pyxa-usb-gadget: %s\n", e.c_str());
    });
    // Traces go to stderr so that stdout carries nothing but the ready line and command replies.
    if (settings.trace)
        board.setRequestObserver([](const boardsim::LogEntry& e) {
            std::fprintf(stderr, "%02X value=%04X index=%04X length=%u -> %d\n", e.request.code,
                         e.request.value, e.request.index, e.request.length,
                         static_cast<int>(e.status));
        });
    // Must follow create(), since FunctionFS needs its descriptors before the gadget can attach to
    // a controller.
    if (!gadget.bind(error)) {
        std::fprintf(stderr, "pyxa-usb-gadget: %s\n", error.c_str());
        return 1;
    }
    print("ready " + gadget.udc() + "\n");

    const auto handler = [&board](const usb_ctrlrequest& setup) {
        return usbgadget::answerBoardRequest(board, setup);
    };
    std::string pending;
    bool quit = false;
    while (!quit) {
        // One thread serves both USB requests and commands, so a command never runs in the middle
        // of answering a request.
        pollfd fds[3] = {{gadget.eventDescriptor(), POLLIN, 0},
                         {STDIN_FILENO, POLLIN, 0},
                         {signalFd, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0)
            continue;
        // The signal is not read from the descriptor, because any of the three ends the loop.
        if (fds[2].revents & POLLIN)
            break;
        if (fds[0].revents & POLLIN && !gadget.serviceEvents(handler, error)) {
            std::fprintf(stderr, "pyxa-usb-gadget: %s\n", error.c_str());
            return 1;
        }
        // A closed pipe may report POLLHUP without POLLIN. Ignoring it would make poll() return at
        // once forever; reading instead gives 0 and ends the loop.
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buf[4096];
            ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                // No one is left to give commands: the controlling test has gone.
                quit = true;
                continue;
            }
            pending.append(buf, static_cast<std::size_t>(n));
            // Input may arrive in pieces: "log\nre" runs "log" and keeps "re" until the rest
            // comes. Lines after one that sets `quit` are not run.
            for (std::size_t eol; !quit && (eol = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, eol);
                pending.erase(0, eol + 1);
                print(line == "help" ? kControlHelp
                                     : usbgadget::runControlLine(board, gadget, line, quit));
            }
            // Bounds an unfinished line. With reads of at most 4096 bytes, `pending` never exceeds
            // 65536 + 4096 = 69632 bytes.
            if (pending.size() > 65536)
                pending.clear();
        }
    }
    return 0;
}
