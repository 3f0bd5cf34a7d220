// SPDX-License-Identifier: MIT
#include "tools/usb_gadget/ffs_gadget.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/usb/functionfs.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace usbgadget {

namespace {

// Reads errno, so it has to be called before another system call can overwrite the failure it
// reports.
std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Lowest byte first whatever the host's byte order, as FunctionFS expects its headers: 0x12345678
// becomes 78 56 34 12.
void putLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One vendor-specific interface without endpoints: every request of the bridge is a control
// transfer on endpoint 0.
void putInterface(std::vector<std::uint8_t>& out) {
    // After the length and type come interface number 0, alternate setting 0 and an endpoint count
    // of 0; the last zero says that the interface has no name string.
    const std::uint8_t interface[USB_DT_INTERFACE_SIZE] = {
        USB_DT_INTERFACE_SIZE, USB_DT_INTERFACE, 0, 0, 0, USB_CLASS_VENDOR_SPEC, 0, 0, 0};
    out.insert(out.end(), std::begin(interface), std::end(interface));
}

// One write and no loop: FunctionFS parses each block as a unit, so a short write cannot be
// continued and counts as failure.
bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    return n == static_cast<ssize_t>(bytes.size());
}

// Directory order is unspecified, so the names are sorted to pick the same controller on each run.
// A missing directory and an empty one both give an empty string.
std::string firstController() {
    DIR* d = opendir("/sys/class/udc");
    if (!d)
        return {};
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names.empty() ? std::string() : names.front();
}

std::string hex4(std::uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04x", v);
    return buf;
}

} // namespace

// Only settles the options; nothing on the system changes before create(). With the name "bridge"
// the default mount point is /dev/ffs-bridge.
FfsGadget::FfsGadget(GadgetOptions options) : m_options(std::move(options)) {
    if (m_options.mountPoint.empty())
        m_options.mountPoint = "/dev/ffs-" + m_options.name;
}

// Leaves the bus first, then undoes the recorded steps newest first, because a directory or mount
// can only go once what was built on it is gone. This also cleans up after a create() that stopped
// halfway, since each step is recorded only once it has succeeded.
FfsGadget::~FfsGadget() {
    std::string ignored;
    if (m_bound)
        unbind(ignored);
    for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it)
        (*it)();
}

// A directory that already exists is an error here, so a gadget of the same name is neither taken
// over nor removed later.
bool FfsGadget::makeDirectory(const std::string& path, std::string& error) {
    if (::mkdir(path.c_str(), 0755) != 0) {
        error = systemError("cannot make " + path);
        return false;
    }
    m_undo.push_back([path] { ::rmdir(path.c_str()); });
    return true;
}

// The text goes out in a single write, since configfs handles an attribute's value as a whole when
// it is written or closed.
bool FfsGadget::writeAttribute(const std::string& path, const std::string& text,
                               std::string& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = systemError("cannot open " + path);
        return false;
    }
    ssize_t n = ::write(fd, text.data(), text.size());
    // close() may change errno, so the value left by the write is kept for the message.
    int saved = errno;
    ::close(fd);
    if (n != static_cast<ssize_t>(text.size())) {
        // A short write sets no errno of its own; EIO stands in so that the message does not show
        // an unrelated error.
        errno = n < 0 ? saved : EIO;
        error = systemError("cannot write " + path);
        return false;
    }
    return true;
}

// Builds the gadget but does not attach it to a controller; that is bind()'s part. On failure it
// returns at once and leaves the finished steps in m_undo for the destructor.
bool FfsGadget::create(std::string& error) {
    const std::string gadgets = m_options.configfs + "/usb_gadget";
    struct stat st {};
    // configfs is mounted only if the gadget directory is not there yet, and only a mount made
    // here is undone later.
    if (::stat(gadgets.c_str(), &st) != 0) {
        if (::mount("none", m_options.configfs.c_str(), "configfs", 0, nullptr) != 0) {
            error = systemError("cannot mount configfs on " + m_options.configfs);
            return false;
        }
        const std::string root = m_options.configfs;
        m_undo.push_back([root] { ::umount(root.c_str()); });
        if (::stat(gadgets.c_str(), &st) != 0) {
            error = "no " + gadgets + ": is libcomposite loaded?";
            return false;
        }
    }

    m_udc = m_options.udc.empty() ? firstController() : m_options.udc;
    if (m_udc.empty()) {
        error = "no USB device controller in /sys/class/udc";
        return false;
    }

    m_gadgetDir = gadgets + "/" + m_options.name;
    const std::string function = "ffs." + m_options.name;
    const std::string config = m_gadgetDir + "/configs/c.1";
    const std::string link = config + "/" + function;
    // The order matters: configfs creates the attribute files together with their directory, so
    // each directory comes before the writes into it. The chain stops at the first failure, and
    // `error` describes that one.
    if (!makeDirectory(m_gadgetDir, error) ||
        !writeAttribute(m_gadgetDir + "/idVendor", hex4(m_options.vendorId), error) ||
        !writeAttribute(m_gadgetDir + "/idProduct", hex4(m_options.productId), error) ||
        !writeAttribute(m_gadgetDir + "/bcdDevice", hex4(m_options.deviceRelease), error) ||
        !writeAttribute(m_gadgetDir + "/bcdUSB", "0x0200", error) ||
        !makeDirectory(m_gadgetDir + "/strings/0x409", error) ||
        !writeAttribute(m_gadgetDir + "/strings/0x409/manufacturer", m_options.manufacturer,
                        error) ||
        !writeAttribute(m_gadgetDir + "/strings/0x409/product", m_options.product, error) ||
        !writeAttribute(m_gadgetDir + "/strings/0x409/serialnumber", m_options.serial, error) ||
        !makeDirectory(config, error) || !makeDirectory(config + "/strings/0x409", error) ||
        !writeAttribute(config + "/strings/0x409/configuration", "bridge", error) ||
        !writeAttribute(config + "/MaxPower", "100", error) ||
        !makeDirectory(m_gadgetDir + "/functions/" + function, error))
        return false;

    // The link is what puts the function into the configuration. It is recorded after both
    // directories, so it is removed before them; configfs refuses to remove a linked function.
    if (::symlink((m_gadgetDir + "/functions/" + function).c_str(), link.c_str()) != 0) {
        error = systemError("cannot link " + link);
        return false;
    }
    m_undo.push_back([link] { ::unlink(link.c_str()); });

    const std::string mountPoint = m_options.mountPoint;
    // An existing mount point is accepted, but then no removal is recorded, so a directory that
    // was there before stays.
    if (::mkdir(mountPoint.c_str(), 0700) == 0)
        m_undo.push_back([mountPoint] { ::rmdir(mountPoint.c_str()); });
    else if (errno != EEXIST) {
        error = systemError("cannot make " + mountPoint);
        return false;
    }
    // The source name selects the FunctionFS instance and has to match the part after "ffs." in
    // the function directory's name.
    if (::mount(m_options.name.c_str(), mountPoint.c_str(), "functionfs", 0, nullptr) != 0) {
        error = systemError("cannot mount functionfs on " + mountPoint);
        return false;
    }
    m_undo.push_back([mountPoint] { ::umount(mountPoint.c_str()); });

    m_ep0 = ::open((mountPoint + "/ep0").c_str(), O_RDWR | O_CLOEXEC);
    if (m_ep0 < 0) {
        error = systemError("cannot open " + mountPoint + "/ep0");
        return false;
    }
    int ep0 = m_ep0;
    // Recorded after the mount so that it runs before the unmount, which would fail as busy while
    // ep0 is open.
    m_undo.push_back([this, ep0] {
        ::close(ep0);
        m_ep0 = -1;
    });
    return writeDescriptors(error);
}

// Has to succeed before bind(): FunctionFS does not let the gadget attach until it has both
// blocks, descriptors first and strings second.
bool FfsGadget::writeDescriptors(std::string& error) {
    // Without ALL_CTRL_RECIP FunctionFS stalls every request addressed to the device itself,
    // which is where the bridge's vendor requests go; CONFIG0_SETUP lets them through before
    // the host has chosen a configuration.
    const std::uint32_t flags = FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC |
                                FUNCTIONFS_ALL_CTRL_RECIP | FUNCTIONFS_CONFIG0_SETUP;
    std::vector<std::uint8_t> descs;
    putLe32(descs, FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
    putLe32(descs, 0); // length, filled in below
    putLe32(descs, flags);
    putLe32(descs, 1); // full-speed descriptors
    putLe32(descs, 1); // high-speed descriptors
    // One copy for each speed, full then high, matching the two counts above; without endpoints
    // the descriptors do not differ.
    putInterface(descs);
    putInterface(descs);
    // The length covers the whole block, header included: 20 header bytes and two descriptors of 9
    // give 38, stored as 26 00 00 00 from byte 4 on, just after the magic.
    const std::uint32_t length = static_cast<std::uint32_t>(descs.size());
    for (int i = 0; i < 4; ++i)
        descs[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    if (!writeAll(m_ep0, descs)) {
        error = systemError("FunctionFS refused the descriptors");
        return false;
    }

    std::vector<std::uint8_t> strings;
    putLe32(strings, FUNCTIONFS_STRINGS_MAGIC);
    // The block is nothing but its header, four words of 4 bytes.
    putLe32(strings, 16);
    putLe32(strings, 0); // no strings
    putLe32(strings, 0); // in no language
    if (!writeAll(m_ep0, strings)) {
        error = systemError("FunctionFS refused the strings");
        return false;
    }
    return true;
}

// Writing the controller's name to the UDC attribute attaches the gadget and lets the host see it.
// Calling it again while bound does nothing.
bool FfsGadget::bind(std::string& error) {
    if (m_bound)
        return true;
    if (!writeAttribute(m_gadgetDir + "/UDC", m_udc, error))
        return false;
    m_bound = true;
    return true;
}

bool FfsGadget::unbind(std::string& error) {
    if (!m_bound)
        return true;
    // A bare newline stands for an empty controller name, which detaches the gadget; an empty text
    // would be a write of zero bytes. If this fails m_bound stays true, so the destructor tries
    // again.
    if (!writeAttribute(m_gadgetDir + "/UDC", "\n", error))
        return false;
    m_bound = false;
    return true;
}

// One read takes up to four queued events. An interrupted or empty read is no error, and the
// caller may simply call again.
bool FfsGadget::serviceEvents(const SetupHandler& handler, std::string& error) {
    std::array<usb_functionfs_event, 4> events;
    ssize_t n = ::read(m_ep0, events.data(), sizeof events);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN)
            return true;
        error = systemError("cannot read the control endpoint");
        return false;
    }
    // The read gives bytes, so they are divided down to whole events: 24 bytes are two events of
    // 12. Events other than SETUP are taken off the queue and ignored.
    for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof events[0]); ++i)
        if (events[i].type == FUNCTIONFS_SETUP)
            answerSetup(events[i].u.setup, handler);
    return true;
}

// Direction, type and recipient must all match before the handler is asked; other requests are
// stalled. A handler that returns nothing also ends in a stall.
void FfsGadget::answerSetup(const usb_ctrlrequest& setup, const SetupHandler& handler) {
    constexpr std::uint8_t kVendorInToDevice = USB_DIR_IN | USB_TYPE_VENDOR | USB_RECIP_DEVICE;
    if (setup.bRequestType != kVendorInToDevice) {
        stall(setup);
        return;
    }
    std::optional<std::vector<std::uint8_t>> reply = handler(setup);
    if (!reply || reply->size() > setup.wLength) {
        stall(setup);
        return;
    }
    // The host may have given up on the request meanwhile (EIDRM); nothing is left to answer.
    ssize_t n = ::write(m_ep0, reply->data(), reply->size());
    // Only a reply that was accepted in full counts as answered, so a request the host gave up
    // raises neither counter.
    if (n == static_cast<ssize_t>(reply->size()))
        ++m_answered;
}

void FfsGadget::stall(const usb_ctrlrequest& setup) {
    // FunctionFS stalls a pending request when ep0 is used against its data direction.
    std::uint8_t none = 0;
    // A request to the device expects a write from this side when it is IN, so a read is the wrong
    // direction, and the reverse for OUT. Zero bytes are enough, and the result is dropped because
    // the call reports the stall as an error.
    if (setup.bRequestType & USB_DIR_IN)
        (void)!::read(m_ep0, &none, 0);
    else
        (void)!::write(m_ep0, &none, 0);
    ++m_stalled;
}

} // namespace usbgadget
