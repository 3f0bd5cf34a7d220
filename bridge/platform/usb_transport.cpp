// SPDX-License-Identifier: MIT
#include "bridge/platform/usb_transport.h"

#include "bridge/platform/usb_ids.h"
#include "bridge/platform/usbip_export.h"

#include <libusb.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace pyxa {

namespace {
// Vendor request, device to host, addressed to the device.
constexpr std::uint8_t kRequestTypeVendorIn =
    static_cast<std::uint8_t>(unsigned{LIBUSB_ENDPOINT_IN} | unsigned{LIBUSB_REQUEST_TYPE_VENDOR} |
                              unsigned{LIBUSB_RECIPIENT_DEVICE});
static_assert(kRequestTypeVendorIn == 0xC0);
// The bridge's one interface; its requests go to the device, the claim is what makes it ours.
constexpr int kBridgeInterface = 0;

bool exportedOverUsbIp(libusb_device* device) noexcept {
    std::uint8_t ports[8];
    const int n = libusb_get_port_numbers(device, ports, sizeof ports);
    return boundToUsbIpHost("/sys", libusb_get_bus_number(device), ports, n);
}
// Under a shared test ID other people's devices carry our pair too: a vendor request must
// never reach one, so the product string (a standard request) is asked first.
bool isOurBridge(libusb_device* device, libusb_device_handle* handle) noexcept {
    if (kBridgeProductPrefix == nullptr)
        return true;
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(device, &d) != 0 || d.iProduct == 0)
        return false;
    unsigned char product[128] = {};
    int n = libusb_get_string_descriptor_ascii(handle, d.iProduct, product, sizeof product - 1);
    return n > 0 && std::strncmp(reinterpret_cast<const char*>(product), kBridgeProductPrefix,
                                 std::strlen(kBridgeProductPrefix)) == 0;
}
} // namespace

int errnoFromUsb(int libusbError) noexcept {
    switch (libusbError) {
    case LIBUSB_ERROR_IO:
        return EIO;
    case LIBUSB_ERROR_INVALID_PARAM:
        return EINVAL;
    case LIBUSB_ERROR_ACCESS:
        return EACCES;
    case LIBUSB_ERROR_NO_DEVICE:
        return ENODEV;
    case LIBUSB_ERROR_NOT_FOUND:
        return ENOENT;
    case LIBUSB_ERROR_BUSY:
        return EBUSY;
    case LIBUSB_ERROR_TIMEOUT:
        return ETIMEDOUT;
    case LIBUSB_ERROR_OVERFLOW:
        return EOVERFLOW;
    case LIBUSB_ERROR_PIPE:
        return EPIPE; // the bridge stalled the request: it could not complete it
    case LIBUSB_ERROR_INTERRUPTED:
        return EINTR;
    case LIBUSB_ERROR_NO_MEM:
        return ENOMEM;
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return ENOSYS;
    default:
        return EIO;
    }
}

std::unique_ptr<Transport> UsbTransport::open(std::shared_ptr<libusb_context> context,
                                              libusb_device* device,
                                              OpenFailure& failure) noexcept {
    if (exportedOverUsbIp(device)) {
        failure.error = EBUSY;
        failure.why = "is exported over USB/IP";
        return nullptr;
    }
    libusb_device_handle* handle = nullptr;
    if (int r = libusb_open(device, &handle); r != 0) {
        failure.error = errnoFromUsb(r);
        return nullptr;
    }
    if (!isOurBridge(device, handle)) {
        libusb_close(handle);
        failure.error = ENODEV;
        failure.why = "is another device with the bridge's shared test ID";
        return nullptr;
    }
    // The kernel gives an interface to one claimant at a time: that makes the bridge this
    // process's until it closes it or dies.
    if (int r = libusb_claim_interface(handle, kBridgeInterface); r != 0) {
        libusb_close(handle);
        failure.error = errnoFromUsb(r);
        if (failure.error == EBUSY)
            failure.why = "is in use by another process";
        return nullptr;
    }
    std::unique_ptr<Transport> transport(new (std::nothrow)
                                             UsbTransport(std::move(context), handle));
    if (!transport) {
        libusb_release_interface(handle, kBridgeInterface);
        libusb_close(handle);
        failure.error = ENOMEM;
    }
    return transport;
}

UsbTransport::UsbTransport(std::shared_ptr<libusb_context> context,
                           libusb_device_handle* handle) noexcept
    : context_(std::move(context)), handle_(handle) {}

UsbTransport::~UsbTransport() {
    libusb_release_interface(handle_, kBridgeInterface);
    libusb_close(handle_);
}

long UsbTransport::transfer(const BridgeRequest& request, std::uint16_t replyLength,
                            std::uint8_t* reply) noexcept {
    int r = libusb_control_transfer(handle_, kRequestTypeVendorIn, request.request, request.value,
                                    request.index, reply, replyLength, kIoTimeoutMs);
    return r < 0 ? -errnoFromUsb(r) : r;
}

} // namespace pyxa
