// SPDX-License-Identifier: MIT
#include "ops/board_link.h"

#include "model/bus_addressing.h"
#include "model/eeprom_window.h"
#include "model/register_image.h"
#include "ops/board_power.h"
#include "ops/chip_transfers.h"
#include "ops/port_access.h"

#include <pyxalink/pyxalink.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// linked follows ConnectBoard alone: a power-up step that fails leaves it true, and imageRead is
// what tells whether the chip answered afterwards.
struct ReconnectResult {
    bool linked = false;    // reopened, addressed and powered up
    bool imageRead = false; // the chip answered the image read that follows
    bool inUse = false;     // not linked: the board is there but another program holds it
};

// Closes the bridge, then ConnectBoard(devicePath); once addressed, the power-up sequence (its
// waits through wait) and a whole-image read.
ReconnectResult ReconnectBoard(const WaitFn& wait, std::string_view devicePath, BoardState& board) {
    // The old connection is given up before the new open, so a reconnect that fails leaves the
    // bridge closed and not half in use.
    BoardClose(board);
    ReconnectResult result;
    const ConnectResult connect = ConnectBoard(devicePath, board);
    if (connect != ConnectResult::Addressed) {
        result.inUse = connect == ConnectResult::InUse;
        return result;
    }
    // Power comes before the image read because the board may have come back with its supplies or
    // its I2C switch off. The step result is dropped; the image read below is the test that
    // counts.
    PowerUpBoard(wait, board);
    result.linked = true;
    result.imageRead = ReadRegisterImage(board) == 0;
    return result;
}

// The library's reason for not opening one device.
std::string OpenErrorText(int error) {
    switch (error) {
    case EAGAIN:
        return "it did not take the connection: its backlog is full (the board is stopped or "
               "swamped); try again";
    case ENOLCK:
        return "the lock file beside it cannot be used (not a regular file, or not writable)";
    case EACCES:
        return "permission denied, or it is not in a directory private to this user";
    case EPERM:
        return "it is served by another user";
    case ECONNREFUSED:
        return "nothing listens on it (a board that ended)";
    case ENOENT:
    case ENODEV:
        return "no such board";
    case ETIMEDOUT:
        return "the open ran out of time";
    default:
        // An error of 0 means no cause was recorded; strerror(0) would put a success text behind
        // "cannot open".
        return error != 0 ? std::strerror(error) : "no such board";
    }
}

} // namespace

std::string NoBoardText(std::string_view devicePath, int error) {
    // The message names whatever limited the search, narrowest first: the path asked for, then the
    // device from the environment, then the walk over the listed boards. There is a single error
    // to report, so for a walk it is paired with the last path listed.
    if (!devicePath.empty()) {
        return "cannot open '" + std::string(devicePath) + "': " + OpenErrorText(error);
    }
    if (const std::string chosen = ChosenDevicePath(); !chosen.empty()) {
        return "cannot open '" + chosen + "' (named by PYXALINK_DEVICE): " + OpenErrorText(error);
    }
    const std::optional<std::vector<std::string>> listed = ListDevicePaths();
    if (!listed || listed->empty()) {
        return "no board found: no USB bridge, and no simulated board opened in " +
               SimulatedBoardDirectory() + " (start one with clockbench-sim)";
    }
    const std::string last = "'" + listed->back() + "': " + OpenErrorText(error);
    // With /a and /b listed and ENOENT this gives "no board opened; the last of 2 tried, '/b': no
    // such board"; with /b alone it gives "cannot open '/b': no such board".
    return listed->size() == 1 ? "cannot open " + last
                               : "no board opened; the last of " + std::to_string(listed->size()) +
                                     " tried, " + last;
}

void BlockingWait(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

ConnectResult ConnectBoard(std::string_view devicePath, BoardState& board, int waitMs) {
    if (BoardOpen(board, std::string(devicePath), waitMs) != 0) {
        return BoardLastError(board) == EBUSY ? ConnectResult::InUse : ConnectResult::NoBridge;
    }
    const std::optional<std::uint8_t> port3 = ReadMicroPort(opsdetail::kAddressPort, board);
    if (!port3) {
        // A board that answers "in use" is held by a program that reached it by another name.
        const bool inUse = BoardLastError(board) == EBUSY;
        // inUse was taken before this close, so it reflects the failed port read and not whatever
        // the close leaves as the last error.
        BoardClose(board);
        return inUse ? ConnectResult::InUse : ConnectResult::NoAddressPins;
    }
    // fastClock and busMode state the same clock choice and must agree with the mode handed to the
    // library below; ChooseBusClock keeps the same values in step when the clock is changed later.
    board.fastClock = 1;
    board.busMode = kModeChipFast;
    board.chipAddress = ChipAddressFromPort3(*port3);
    BoardSetI2CDeviceAddress(board, static_cast<int>(board.chipAddress), kModeChipFast);
    // Whatever mode the last program left the bridge in, the first chip write goes out under ours.
    ForgetBridgeMode(board);
    return ConnectResult::Addressed;
}

std::string ChosenDevicePath() {
    const char* device = secure_getenv("PYXALINK_DEVICE");
    // A std::string cannot be built from a null pointer, so an unset variable becomes the empty
    // text that callers test for.
    return device ? device : "";
}

std::optional<std::vector<std::string>> ListDevicePaths() {
    std::vector<char> buffer(4096);
    // Asks again with a larger buffer until the list fits. If 4096 bytes are too few and the
    // length comes back as 5000, the next try has 5001, the extra byte being for the terminating
    // NUL.
    for (;;) {
        int length = 0;
        if (Pyxa_ListDevices(buffer.data(), static_cast<int>(buffer.size()), &length) == 0) {
            break;
        }
        // A negative length, or one that would have fitted, means the call failed for a reason
        // other than room. Passing this test guarantees that the resize below really grows the
        // buffer.
        if (length < 0 || static_cast<std::size_t>(length) < buffer.size()) {
            return std::nullopt;
        }
        buffer.resize(static_cast<std::size_t>(length) + 1);
    }
    std::vector<std::string> paths;
    std::string_view text(buffer.data());
    // Cuts one line off the front per turn. For the lines a and b, the newline is found at 1, "a"
    // is kept and two characters go; then none is found, "b" is kept and the text is emptied,
    // which ends the loop.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // A newline at position 0 is an empty line and gives no path.
        if (end != 0) {
            paths.emplace_back(text.substr(0, end));
        }
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return paths;
}

PortStatus ReadPortStatus(BoardState& board) {
    return PortStatus{ReadMicroPort(opsdetail::kStatusPort, board)};
}

BoardStatus ReadBoardStatus(BoardState& board) {
    BoardStatus status;
    status.imageRead = ReadRegisterImage(board) == 0;
    status.port = ReadPortStatus(board);
    return status;
}

TickResult PollBoard(const WaitFn& wait, const std::function<void()>& chipLost,
                     std::string_view devicePath, BoardState& board) {
    TickResult result;
    result.imageRead = ReadRegisterImage(board) == 0;
    if (!result.imageRead) {
        // chipLost is empty by default, and calling an empty std::function throws.
        if (chipLost) {
            chipLost();
        }
        // Port 3 belongs to the board's microcontroller, not to the chip, so an answer here shows
        // that the link still works and a reconnect would not help.
        if (ReadMicroPort(opsdetail::kAddressPort, board)) {
            result.outcome = TickOutcome::ChipSilent;
            return result;
        }
        const ReconnectResult reconnect = ReconnectBoard(wait, devicePath, board);
        if (!reconnect.linked) {
            result.outcome = TickOutcome::LinkLost;
            result.inUse = reconnect.inUse;
            return result;
        }
        // From here the tick ends as Refreshed even if the image read after the reconnect failed;
        // a caller has to look at imageRead before using the registers.
        result.reconnected = true;
        result.imageRead = reconnect.imageRead;
    }
    result.outcome = TickOutcome::Refreshed;
    result.port = ReadPortStatus(board);
    return result;
}

std::string SimulatedBoardDirectory() {
    // A variable set to empty text counts as unset and falls through to the next rule; an empty
    // runtime directory would otherwise give "/pyxalink" at the root.
    if (const char* dir = std::getenv("PYXALINK_DEVICE_DIR"); dir && *dir)
        return dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/pyxalink";
    return "/tmp/pyxalink-" + std::to_string(getuid());
}

std::string RequestErrorText(int error) {
    switch (error) {
    case 0:
        // No error gives no text, where strerror(0) would give a success message.
        return {};
    case EIO:
        return "no acknowledge";
    case ETIMEDOUT:
        return "no answer in time";
    case EBUSY:
        return "busy or powered down";
    case EPROTO:
        return "a reply out of step";
    default:
        return std::strerror(error);
    }
}
