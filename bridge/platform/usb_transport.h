// SPDX-License-Identifier: MIT
// A real bridge: each request is one vendor control transfer, device to host.
#pragma once

#include "bridge/platform/transport.h"

#include <memory>

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

namespace pyxa {

// errno value for a negative libusb result.
int errnoFromUsb(int libusbError) noexcept;

class UsbTransport final : public Transport {
public:
    // Opens the device and claims its interface; null with `failure` set when either fails
    // (EBUSY: another process has it). The context stays alive as long as the transport does.
    static std::unique_ptr<Transport> open(std::shared_ptr<libusb_context> context,
                                           libusb_device* device, OpenFailure& failure) noexcept;
    ~UsbTransport() override;
    UsbTransport(const UsbTransport&) = delete;
    UsbTransport& operator=(const UsbTransport&) = delete;

    long transfer(const BridgeRequest& request, std::uint16_t replyLength,
                  std::uint8_t* reply) noexcept override;

private:
    UsbTransport(std::shared_ptr<libusb_context> context, libusb_device_handle* handle) noexcept;

    std::shared_ptr<libusb_context> context_;
    libusb_device_handle* handle_;
};

} // namespace pyxa
