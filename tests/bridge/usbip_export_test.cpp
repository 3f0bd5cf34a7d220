// SPDX-License-Identifier: MIT
// The USB/IP refusal reads the driver a device is bound to where the kernel keeps it: here a
// stand-in sysfs folder laid out as the kernel names devices ("3-1.4": bus, dash, dotted ports).
#include "bridge/platform/usbip_export.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// <sysfs>/bus/usb/devices/<name>/driver -> ../../../../bus/usb/drivers/<driver>, as on a system.
void Device(const fs::path& sysfs, const std::string& name, const std::string& driver) {
    const fs::path device = sysfs / "bus/usb/devices" / name;
    fs::create_directories(device);
    fs::create_directories(sysfs / "bus/usb/drivers" / driver);
    fs::create_directory_symlink("../../../../bus/usb/drivers/" + driver, device / "driver");
}

TEST(UsbIpExport, TheDeviceIsFoundByTheKernelsNameForIt) {
    testsupport::TempDir temp;
    const fs::path sysfs = temp.path();
    Device(sysfs, "3-1", "usbip-host");
    Device(sysfs, "3-1.4", "usbip-host");
    Device(sysfs, "3-1.5", "usb");
    Device(sysfs, "1-2.3.1", "usbip-host");
    Device(sysfs, "1-2.3.2", "usbfs");
    fs::create_directories(sysfs / "bus/usb/devices/2-7"); // bound to no driver
    const struct {
        int bus;
        std::vector<std::uint8_t> ports;
        bool exported;
    } cases[] = {
        {3, {1}, true},        {3, {1, 4}, true}, {3, {1, 5}, false}, {1, {2, 3, 1}, true},
        {1, {2, 3, 2}, false}, {2, {7}, false},   {4, {1, 4}, false}, // not there
        {3, {}, false},                                               // the root hub: no port chain
    };
    for (const auto& c : cases) {
        std::string name = std::to_string(c.bus);
        for (const std::uint8_t p : c.ports)
            name += ":" + std::to_string(p);
        SCOPED_TRACE(name);
        EXPECT_EQ(pyxa::boundToUsbIpHost(sysfs.c_str(), c.bus, c.ports.data(),
                                         static_cast<int>(c.ports.size())),
                  c.exported);
    }
}

} // namespace
