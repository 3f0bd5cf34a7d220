// SPDX-License-Identifier: MIT
// A USB device made of the Linux gadget framework: a configfs gadget with one FunctionFS function
// whose control endpoint this process serves.
#pragma once

#include <linux/usb/ch9.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace usbgadget {

struct GadgetOptions {
    std::string name = "pyxa";                   // configfs gadget and FunctionFS instance
    std::string udc;                             // empty: the first controller listed
    std::string configfs = "/sys/kernel/config"; // mounted here when it is not yet
    std::string mountPoint;                      // empty: /dev/ffs-<name>
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t deviceRelease = 0x0100;
    std::string manufacturer;
    std::string product;
    std::string serial;
};

// Reply bytes for a device-to-host request, or nullopt to stall it.
using SetupHandler =
    std::function<std::optional<std::vector<std::uint8_t>>(const usb_ctrlrequest&)>;

class FfsGadget {
public:
    explicit FfsGadget(GadgetOptions options);
    ~FfsGadget(); // unbinds and removes everything create() made, in reverse order
    FfsGadget(const FfsGadget&) = delete;
    FfsGadget& operator=(const FfsGadget&) = delete;

    // Builds the configfs tree, mounts FunctionFS and hands it the descriptors. Not yet visible
    // to any host.
    bool create(std::string& error);

    // Attaches to the controller (the host sees a device arrive) or detaches (it sees it go).
    bool bind(std::string& error);
    bool unbind(std::string& error);
    bool bound() const { return m_bound; }
    const std::string& udc() const { return m_udc; }

    // The control endpoint, readable when events are pending.
    int eventDescriptor() const { return m_ep0; }

    // Reads the pending events and answers every setup request: vendor requests to the device
    // from device to host go to `handler`, every other one is stalled.
    bool serviceEvents(const SetupHandler& handler, std::string& error);

    // Counters for diagnostics.
    unsigned answered() const { return m_answered; }
    unsigned stalled() const { return m_stalled; }

private:
    bool makeDirectory(const std::string& path, std::string& error);
    bool writeAttribute(const std::string& path, const std::string& text, std::string& error);
    bool writeDescriptors(std::string& error);
    void answerSetup(const usb_ctrlrequest& setup, const SetupHandler& handler);
    void stall(const usb_ctrlrequest& setup);

    GadgetOptions m_options;
    std::string m_gadgetDir;
    std::string m_udc;
    int m_ep0 = -1;
    bool m_bound = false;
    unsigned m_answered = 0;
    unsigned m_stalled = 0;
    std::vector<std::function<void()>> m_undo; // teardown steps, run last first
};

} // namespace usbgadget
