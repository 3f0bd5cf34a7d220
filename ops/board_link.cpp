// SPDX-License-Identifier: MIT
#include "ops/board_link.h"

#include "model/bus_addressing.h"
#include "model/register_image.h"
#include "ops/board_power.h"
#include "ops/chip_transfers.h"
#include "ops/port_access.h"

#include <pyxalink/pyxalink.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Opens the link to the board, keeps its state fresh and rebuilds the link when it drops.
// PollBoard escalates only as far as it must: an image read, then a port 3 probe, then
// ReconnectBoard, which closes the bridge, runs ConnectBoard, powers the board up and reads the
// image again. The bus globals and the library's chip address are set together in ConnectBoard,
// and only after port 3 has answered.
int OpenBridge(std::string_view devicePath) {
    if (devicePath.empty()) {
        return Pyxa_OpenUsbDevice();
    }
    const std::string path(devicePath);
    return Pyxa_OpenDevice(path.c_str());
}

struct ReconnectResult {
    bool linked = false;    // reopened, addressed and powered up
    bool imageRead = false; // the chip answered the image read that follows
    bool inUse = false;     // not linked: the board is there but another program holds it
};

// Closes the bridge, then ConnectBoard(devicePath); once addressed, the power-up sequence (its
// waits through wait) and a whole-image read.
ReconnectResult ReconnectBoard(const WaitFn& wait, std::string_view devicePath) {
    Pyxa_CloseUsbDevice();
    ReconnectResult result;
    const ConnectResult connect = ConnectBoard(devicePath);
    if (connect != ConnectResult::Addressed) {
        result.inUse = connect == ConnectResult::InUse;
        return result;
    }
    // The result of the power-up steps is dropped; the image read below is what shows whether the
    // chip came up.
    PowerUpBoard(wait);
    result.linked = true;
    result.imageRead = ReadRegisterImage() == 0;
    return result;
}

} // namespace

void BlockingWait(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

ConnectResult ConnectBoard(std::string_view devicePath) {
    if (OpenBridge(devicePath) != 0) {
        // The error is fetched straight after the failed open, before another library call can
        // replace it.
        return Pyxa_GetLastError() == EBUSY ? ConnectResult::InUse : ConnectResult::NoBridge;
    }
    const std::optional<std::uint8_t> port3 = ReadMicroPort(opsdetail::kAddressPort);
    if (!port3) {
        Pyxa_CloseUsbDevice();
        return ConnectResult::NoAddressPins;
    }
    g_fastClock = 1;
    g_busMode = kModeChipFast;
    g_chipAddress = ChipAddressFromPort3(*port3);
    Pyxa_SetI2CDeviceAddress(static_cast<int>(g_chipAddress), kModeChipFast);
    return ConnectResult::Addressed;
}

std::string ChosenDevicePath() {
    // secure_getenv also gives null in a process running with raised privileges, so the variable
    // is ignored there and the path stays empty.
    const char* device = secure_getenv("PYXALINK_DEVICE");
    return device ? device : "";
}

std::optional<std::vector<std::string>> ListDevicePaths() {
    std::vector<char> buffer(4096);
    for (;;) {
        int length = 0;
        if (Pyxa_ListDevices(buffer.data(), static_cast<int>(buffer.size()), &length) == 0) {
            break;
        }
        // A reported length that would have fitted means the call failed for some reason other
        // than space. Otherwise the buffer grows by at least one byte: a length of 4096 gives
        // 4097, with room for the terminator.
        if (length < 0 || static_cast<std::size_t>(length) < buffer.size()) {
            return std::nullopt;
        }
        buffer.resize(static_cast<std::size_t>(length) + 1);
    }
    std::vector<std::string> paths;
    std::string_view text(buffer.data());
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Empty lines are skipped and a last line without a newline is taken whole: "a\n\nb" gives
        // "a" and "b".
        if (end != 0) {
            paths.emplace_back(text.substr(0, end));
        }
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return paths;
}

PortStatus ReadPortStatus() {
    return PortStatus{ReadMicroPort(opsdetail::kStatusPort)};
}

BoardStatus ReadBoardStatus() {
    BoardStatus status;
    status.imageRead = ReadRegisterImage() == 0;
    status.port = ReadPortStatus();
    return status;
}

TickResult PollBoard(const WaitFn& wait, const std::function<void()>& chipLost,
                     std::string_view devicePath) {
    TickResult result;
    result.imageRead = ReadRegisterImage() == 0;
    if (!result.imageRead) {
        if (chipLost) {
            chipLost();
        }
        // Only the presence of a value counts, so a port byte of 0 is still an answer.
        if (ReadMicroPort(opsdetail::kAddressPort)) {
            result.outcome = TickOutcome::ChipSilent;
            return result;
        }
        const ReconnectResult reconnect = ReconnectBoard(wait, devicePath);
        if (!reconnect.linked) {
            result.outcome = TickOutcome::LinkLost;
            result.inUse = reconnect.inUse;
            return result;
        }
        result.reconnected = true;
        // Replaces the failed first read, so it stays false when the bridge came back but the chip
        // did not answer.
        result.imageRead = reconnect.imageRead;
    }
    result.outcome = TickOutcome::Refreshed;
    result.port = ReadPortStatus();
    return result;
}
