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

// No list holds more than this, however many entries a directory or bus offers. Dead entries
// cost microseconds each now that nothing waits for a socket, so the bound is only the memory
// of the names; the open's time bound is kOpenBoundMs.
inline constexpr std::size_t kMaxDeviceEntries = 4096;

// Where simulated boards listen: $PYXALINK_DEVICE_DIR, else $XDG_RUNTIME_DIR/pyxalink, else
// /tmp/pyxalink-<uid>.
std::string deviceDirectory();

// The one device $PYXALINK_DEVICE names, or null when the walk is to be used.
const char* chosenDevice() noexcept;

// The environment as the library reads it: nothing from it when the process runs set-id.
const char* environment(const char* name) noexcept;

struct DeviceEntry {
    std::string path;             // "usb:<bus>-<port>[.<port>...]" or the socket's file path
    libusb_device* usb = nullptr; // null for a socket
    std::string lockName;         // "<name>.lock" beside the socket, relative to the directory
    int unusable = 0;             // errno-style: listed as asked for, but not to be opened
    const char* why = nullptr;    // for the trace when unusable: why it is not tried
};

class DeviceList {
public:
    // A fresh enumeration, so a bridge plugged in after start-up is found. Empty when nothing is
    // there; nullopt only when working memory for the walk cannot be obtained.
    static std::optional<DeviceList> enumerate() noexcept;
    // Exactly one device, a path as enumerate() lists it: the USB bridge at that place, or the
    // socket at that path when its directory is one a walk would look into.
    static std::optional<DeviceList> only(const std::string& path) noexcept;
    // What Pyxa_OpenUsbDevice tries: $PYXALINK_DEVICE alone when set, else the walk.
    static std::optional<DeviceList> forOpen() noexcept;

    DeviceList(DeviceList&& other) noexcept;
    DeviceList& operator=(DeviceList&&) = delete;
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
    ~DeviceList();

    const std::vector<DeviceEntry>& entries() const { return entries_; }
    // True when the directory held more boards than the list keeps.
    bool cut() const { return cut_; }

    // Opens one entry; null with the failure set when it does not open. A socket whose listen
    // queue is full is tried again until `deadlineMs` (monotonicMs(); 0: not at all); a board in
    // use is waited for until `waitUntilMs` (0: not at all).
    std::unique_ptr<Transport> open(const DeviceEntry& entry, OpenFailure& failure,
                                    long long deadlineMs, long long waitUntilMs = 0) const noexcept;

private:
    DeviceList() = default;
    void addUsbBridges();
    void addMatchingDevices();
    void addSocketBoards();
    bool openTrustedDirectory(const std::string& dir);

    std::shared_ptr<libusb_context> usb_;
    std::vector<DeviceEntry> entries_;
    int directory_ = -1; // the trusted socket directory, for the lock files
    bool cut_ = false;
};

} // namespace pyxa
