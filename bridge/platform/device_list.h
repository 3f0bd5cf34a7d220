// SPDX-License-Identifier: MIT
// The bridge devices present now: USB bridges first, then simulated boards, each with the path
// that trace lines show.
#pragma once

#include "bridge/platform/transport.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct libusb_context;
struct libusb_device;

namespace pyxa {

// No walk goes further than this, however many entries a directory or bus offers.
inline constexpr std::size_t kMaxDeviceEntries = 256;

// Where simulated boards listen: $PYXALINK_DEVICE_DIR, else $XDG_RUNTIME_DIR/pyxalink, else
// /tmp/pyxalink-<uid>.
std::string deviceDirectory();

struct DeviceEntry {
    std::string path;             // "usb:<bus>-<port>[.<port>...]" or the socket's file path
    libusb_device* usb = nullptr; // null for a socket
};

class DeviceList {
public:
    // A fresh enumeration, so a bridge plugged in after start-up is found. Empty when nothing is
    // there; nullopt only when working memory for the walk cannot be obtained.
    static std::optional<DeviceList> enumerate() noexcept;

    DeviceList(DeviceList&& other) noexcept;
    DeviceList& operator=(DeviceList&&) = delete;
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
    ~DeviceList();

    const std::vector<DeviceEntry>& entries() const { return entries_; }

    // Opens one entry; null with `error` (errno-style) set when it does not open.
    std::unique_ptr<Transport> open(const DeviceEntry& entry, int& error) const noexcept;

private:
    DeviceList() = default;
    void addUsbBridges();
    void addMatchingDevices();
    void addSocketBoards();

    std::shared_ptr<libusb_context> usb_;
    std::vector<DeviceEntry> entries_;
};

} // namespace pyxa
