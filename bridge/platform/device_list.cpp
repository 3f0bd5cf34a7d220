// SPDX-License-Identifier: MIT
#include "bridge/platform/device_list.h"

#include "bridge/platform/socket_transport.h"
#include "bridge/platform/usb_ids.h"
#include "bridge/platform/usb_transport.h"

#include <dirent.h>
#include <fcntl.h>
#include <libusb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

namespace pyxa {

namespace {

constexpr std::string_view kSocketSuffix = ".sock";

std::string usbPath(libusb_device* device) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely on "literal" + std::string.
    std::string path = "usb:";
    path += std::to_string(libusb_get_bus_number(device));
    std::uint8_t ports[8];
    int n = libusb_get_port_numbers(device, ports, sizeof ports);
    if (n <= 0) {
        path += '@';
        path += std::to_string(libusb_get_device_address(device));
        return path;
    }
    for (int i = 0; i < n; ++i) {
        path += i == 0 ? '-' : '.';
        path += std::to_string(ports[i]);
    }
    return path;
}

// Another user must not be able to plant a board: only a directory of our own that nobody else
// may write into is looked at.
bool trustedDirectory(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool isSocketName(const char* name) {
    std::string_view n(name);
    return n.size() > kSocketSuffix.size() && n.ends_with(kSocketSuffix);
}

// "<name>.sock" locks through "<name>.lock" beside it; any other socket name through
// "<socket name>.lock".
std::string lockNameFor(std::string_view socketName) {
    if (socketName.ends_with(kSocketSuffix))
        socketName.remove_suffix(kSocketSuffix.size());
    std::string lock(socketName);
    lock += ".lock";
    return lock;
}

constexpr std::string_view kUsbPrefix = "usb:";

// What the kernel shows of the USB devices present: each bus folder of usbfs and when it last
// changed, which is when a device node was made or removed in it.
std::string usbDevicesSeen() {
    std::string seen;
    DIR* d = ::opendir("/dev/bus/usb");
    if (!d)
        return seen;
    while (const dirent* e = ::readdir(d)) {
        struct stat st {};
        if (e->d_name[0] == '.' || ::fstatat(::dirfd(d), e->d_name, &st, 0) != 0)
            continue;
        seen += e->d_name;
        seen += ':';
        seen += std::to_string(st.st_mtim.tv_sec);
        seen += '.';
        seen += std::to_string(st.st_mtim.tv_nsec);
        seen += ';';
    }
    ::closedir(d);
    return seen;
}

// One libusb context while the USB devices stay as they are: starting one scans every device
// through udev, and the block-diagram page asks for the device list once a second while no
// board answers. A device plugged in or out changes usbfs, and the next list starts a fresh
// context (udev's hotplug events would keep a context's list current too, but only where the
// udev daemon runs). Null when there is no USB stack, asked again at the next list.
std::shared_ptr<libusb_context> usbContext() {
    static std::mutex mutex;
    static std::shared_ptr<libusb_context> context;
    static std::string seenThen;
    static pid_t owner = 0;
    const std::lock_guard<std::mutex> lock(mutex);
    std::string seenNow = usbDevicesSeen();
    if (context && owner != getpid()) {
        // A forked child: the parent's context has no event thread here, and ending it would
        // wait for one. It is left as it is, never used again.
        new std::shared_ptr<libusb_context>(std::move(context));
    }
    if (context && seenNow == seenThen)
        return context;
    context.reset(); // ended once the last list and transport holding it let go
    libusb_context* raw = nullptr;
    if (libusb_init(&raw) != 0)
        return nullptr;
    context = std::shared_ptr<libusb_context>(raw, libusb_exit);
    seenThen = std::move(seenNow);
    owner = getpid();
    return context;
}

} // namespace

const char* environment(const char* name) noexcept {
    return secure_getenv(name);
}

const char* chosenDevice() noexcept {
    const char* device = environment("PYXALINK_DEVICE");
    return device && *device ? device : nullptr;
}

std::string deviceDirectory() {
    if (const char* dir = environment("PYXALINK_DEVICE_DIR"); dir && *dir)
        return dir;
    if (const char* runtime = environment("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/pyxalink";
    return "/tmp/pyxalink-" + std::to_string(getuid());
}

std::optional<DeviceList> DeviceList::enumerate() noexcept {
    try {
        DeviceList list;
        list.addUsbBridges();
        list.addSocketBoards();
        return list;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<DeviceList> DeviceList::only(const std::string& path) noexcept {
    try {
        DeviceList list;
        if (path.starts_with(kUsbPrefix)) {
            list.addUsbBridges();
            auto other = [&](const DeviceEntry& e) { return e.path != path; };
            for (DeviceEntry& e : list.entries_)
                if (other(e))
                    libusb_unref_device(e.usb);
            std::erase_if(list.entries_, other);
            if (list.entries_.empty())
                list.entries_.push_back(DeviceEntry{path, nullptr, {}, ENODEV, nullptr});
            return list;
        }
        const std::size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
        if (dir.empty())
            dir = "/";
        DeviceEntry entry{path, nullptr, lockNameFor(name), 0, nullptr};
        if (name.empty()) {
            entry.unusable = ENOENT;
        } else if (!list.openTrustedDirectory(dir)) {
            entry.unusable = EACCES;
            entry.why = "is not in a directory private to this user";
        }
        list.entries_.push_back(std::move(entry));
        return list;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<DeviceList> DeviceList::forOpen() noexcept {
    if (const char* device = chosenDevice()) {
        try {
            return only(device);
        } catch (const std::bad_alloc&) {
            return std::nullopt;
        }
    }
    return enumerate();
}

DeviceList::DeviceList(DeviceList&& other) noexcept
    : usb_(std::move(other.usb_)), entries_(std::move(other.entries_)),
      directory_(other.directory_), cut_(other.cut_) {
    other.entries_.clear();
    other.directory_ = -1;
}

DeviceList::~DeviceList() {
    for (DeviceEntry& e : entries_)
        if (e.usb)
            libusb_unref_device(e.usb);
    if (directory_ >= 0)
        ::close(directory_);
}

bool DeviceList::openTrustedDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!trustedDirectory(fd)) {
        ::close(fd);
        return false;
    }
    directory_ = fd;
    return true;
}

void DeviceList::addUsbBridges() {
    // Held before any device is referenced, so the devices are released before the context.
    // No USB stack here (a container, no usbfs): simply no USB bridge.
    usb_ = usbContext();
    if (usb_)
        addMatchingDevices();
}

void DeviceList::addMatchingDevices() {
    libusb_device** devices = nullptr;
    ssize_t count = libusb_get_device_list(usb_.get(), &devices);
    if (count == LIBUSB_ERROR_NO_MEM)
        throw std::bad_alloc();
    if (count < 0)
        return;
    struct Release {
        libusb_device** list;
        ~Release() { libusb_free_device_list(list, 1); }
    } release{devices};

    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(devices[i], &d) != 0 || d.idVendor != kBridgeVendorId ||
            d.idProduct != kBridgeProductId)
            continue;
        if (entries_.size() >= kMaxDeviceEntries) {
            cut_ = true;
            break;
        }
        entries_.push_back(DeviceEntry{usbPath(devices[i]), devices[i], {}, 0, nullptr});
        libusb_ref_device(devices[i]);
    }
}

void DeviceList::addSocketBoards() {
    std::string dir = deviceDirectory();
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();

    if (!openTrustedDirectory(dir))
        return;
    // The listing reads through a descriptor of its own; directory_ stays for the lock files.
    int fd = ::fcntl(directory_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return;
    DIR* d = fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    struct Close {
        DIR* d;
        ~Close() { closedir(d); }
    } closeDir{d};

    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (isSocketName(e->d_name))
            names.emplace_back(e->d_name);
    std::sort(names.begin(), names.end());

    const std::string prefix = dir == "/" ? dir : dir + "/";
    for (const std::string& name : names) {
        if (entries_.size() >= kMaxDeviceEntries) {
            cut_ = true;
            break;
        }
        entries_.push_back(DeviceEntry{prefix + name, nullptr, lockNameFor(name), 0, nullptr});
    }
}

std::unique_ptr<Transport> DeviceList::open(const DeviceEntry& entry, OpenFailure& failure,
                                            long long deadlineMs,
                                            long long waitUntilMs) const noexcept {
    if (entry.unusable) {
        failure = OpenFailure{entry.unusable, entry.why};
        return nullptr;
    }
    if (entry.usb) {
        // The kernel's claim has no queue: a wait asks again until the claim is ours.
        for (;;) {
            failure = OpenFailure{};
            auto device = UsbTransport::open(usb_, entry.usb, failure);
            if (device || failure.error != EBUSY || monotonicMs() >= waitUntilMs)
                return device;
            pauseMs(kWaitPollMs);
        }
    }
    return SocketTransport::connect(entry.path, directory_, entry.lockName, failure, deadlineMs,
                                    waitUntilMs);
}

} // namespace pyxa
