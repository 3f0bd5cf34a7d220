// SPDX-License-Identifier: MIT
#include "ops/board_link.h"

#include "model/bus_addressing.h"
#include "model/register_image.h"
#include "ops/board_power.h"
#include "ops/port_access.h"

#include <pyxalink/pyxalink.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

// Newer libraries open a named device; against an older one this resolves to null and only the
// default (first bridge that opens) is available.
extern "C" int Pyxa_OpenDevice(const char* path) __attribute__((weak));

namespace opsdetail {

std::optional<std::uint8_t> ReadPort(int port) {
    unsigned char value = 0;
    if (Pyxa_ReadPort(port, &value) != 0) {
        return std::nullopt;
    }
    return value;
}

} // namespace opsdetail

namespace {

int OpenBridge(std::string_view devicePath) {
    if (devicePath.empty()) {
        return Pyxa_OpenUsbDevice();
    }
    if (Pyxa_OpenDevice == nullptr) {
        return 1;
    }
    const std::string path(devicePath);
    return Pyxa_OpenDevice(path.c_str());
}

} // namespace

void BlockingWait(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

ConnectResult ConnectBoard(std::string_view devicePath) {
    if (OpenBridge(devicePath) != 0) {
        return ConnectResult::NoBridge;
    }
    const std::optional<std::uint8_t> port3 = opsdetail::ReadPort(opsdetail::kAddressPort);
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

PortStatus ReadPortStatus() {
    return PortStatus{opsdetail::ReadPort(opsdetail::kStatusPort)};
}

BoardStatus ReadBoardStatus() {
    BoardStatus status;
    status.imageRead = ReadRegisterImage() == 0;
    status.port = ReadPortStatus();
    return status;
}

ReconnectResult ReconnectBoard(const WaitFn& wait, std::string_view devicePath) {
    Pyxa_CloseUsbDevice();
    ReconnectResult result;
    const ConnectResult connect = ConnectBoard(devicePath);
    if (connect != ConnectResult::Addressed) {
        result.inUse = connect == ConnectResult::NoBridge && Pyxa_GetLastError() == EBUSY;
        return result;
    }
    PowerUpBoard(wait);
    result.linked = true;
    result.imageRead = ReadRegisterImage() == 0;
    return result;
}

TickResult PollBoard(const WaitFn& wait, const std::function<void()>& chipLost,
                     std::string_view devicePath) {
    TickResult result;
    result.imageRead = ReadRegisterImage() == 0;
    if (!result.imageRead) {
        if (chipLost) {
            chipLost();
        }
        if (opsdetail::ReadPort(opsdetail::kAddressPort)) {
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
        result.imageRead = reconnect.imageRead;
    }
    result.outcome = TickOutcome::Refreshed;
    result.port = ReadPortStatus();
    return result;
}
