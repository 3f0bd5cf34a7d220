// SPDX-License-Identifier: MIT
// The host side's hold on the USB gadget: starts pyxa-usb-gadget as a child process and drives
// the simulated board through its control channel.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace usbvm {

// One request as the board logged it.
struct LoggedRequest {
    std::uint8_t code = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
    int status = 0; // 0 = completed
    std::vector<std::uint8_t> reply;
};

class GadgetLink {
public:
    GadgetLink() = default;
    ~GadgetLink(); // quits the gadget, which takes the device off the bus
    GadgetLink(const GadgetLink&) = delete;
    GadgetLink& operator=(const GadgetLink&) = delete;

    // Starts the gadget program with `arguments` and waits until it reports being on the bus.
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               std::string& error);

    // Sends one control line; the data lines of a successful answer, else nullopt (with the
    // reason in lastError()).
    std::optional<std::vector<std::string>> command(const std::string& line);
    const std::string& lastError() const { return m_error; }

    // Convenience wrappers; false when the gadget refused or did not answer.
    bool run(const std::string& line) { return command(line).has_value(); }
    std::optional<std::vector<LoggedRequest>> log();
    std::optional<std::vector<std::uint8_t>> bytes(const std::string& line); // regs, eeprom, ...
    std::optional<unsigned> stalled();

private:
    bool readLine(std::string& line, int timeoutMs);

    pid_t m_pid = -1;
    int m_toGadget = -1;
    int m_fromGadget = -1;
    std::string m_buffer;
    std::string m_error;
};

// Whether the bus shows a device with the bridge's IDs, read straight from sysfs.
bool bridgeOnBus();
// Waits up to `timeoutMs` for bridgeOnBus() to become `present`.
bool waitForBridge(bool present, int timeoutMs);

} // namespace usbvm
