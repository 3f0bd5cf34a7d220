// SPDX-License-Identifier: MIT
#include "boardsim/firmware.h"

namespace boardsim {

namespace {

std::uint8_t high(std::uint16_t v) {
    return static_cast<std::uint8_t>(v >> 8);
}
std::uint8_t low(std::uint16_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// The reply length each request must ask for; -1 accepts 0 or 1 (the word prefix precedes both
// reads and writes).
int replyLength(std::uint8_t code) {
    switch (code) {
    case kByteRead:
    case kByteWrite:
    case kSetHwAddress:
    case kReadPort:
    case kWritePort:
        return 1;
    case kWordRead:
        return 2;
    case kWordWrite:
        return 0;
    case kWordPrefix:
        return -1;
    default:
        return -2;
    }
}

bool lengthAccepted(const Request& r) {
    int want = replyLength(r.code);
    if (want == -2) {
        return false;
    }
    if (want == -1) {
        return r.length <= 1;
    }
    return r.length == want;
}

} // namespace

bool Firmware::widthMatches(std::uint8_t device) const {
    int bytes = m_targets.addressBytes(device);
    return bytes != 0 && bytes == ((m_mode & kModeWide) ? 2 : 1);
}

std::uint16_t Firmware::subaddress(std::uint16_t index) const {
    return (m_mode & kModeWide) ? index : low(index);
}

Status Firmware::read(std::uint8_t device, std::uint16_t index, std::uint8_t* out,
                      std::size_t count) {
    if (!widthMatches(device) || !m_targets.busRead(device, subaddress(index), out, count)) {
        return Status::Nack;
    }
    return Status::Ok;
}

Status Firmware::write(std::uint8_t device, std::uint16_t index, const std::uint8_t* data,
                       std::size_t count) {
    if (!widthMatches(device) || !m_targets.busWrite(device, subaddress(index), data, count)) {
        return Status::Nack;
    }
    return Status::Ok;
}

Status Firmware::execute(const Request& r, std::vector<std::uint8_t>& reply) {
    reply.clear();
    if (!lengthAccepted(r)) {
        return Status::BadRequest;
    }
    if ((r.code == kReadPort || r.code == kWritePort) && r.index >= kPortCount) {
        return Status::BadRequest;
    }
    std::vector<std::uint8_t> out(r.length, 0);
    Status status = Status::Ok;
    switch (r.code) {
    case kByteRead:
        m_mode = low(r.value);
        status = read(high(r.value), r.index, out.data(), 1);
        break;
    case kByteWrite: {
        std::uint8_t data = low(r.value);
        status = write(high(r.value), r.index, &data, 1);
        break;
    }
    case kSetHwAddress:
        break;
    case kReadPort:
        out[0] = m_targets.readPort(r.index);
        break;
    case kWritePort:
        m_targets.writePort(r.index, low(r.value));
        break;
    case kWordRead:
        m_mode = low(r.value);
        status = read(high(r.value), r.index, out.data(), 2);
        break;
    case kWordWrite: {
        std::uint8_t data[2] = {low(r.value), high(r.value)};
        status = write(m_wordDevice, r.index, data, 2);
        break;
    }
    case kWordPrefix:
        m_mode = low(r.value);
        m_wordDevice = high(r.value);
        break;
    default:
        return Status::BadRequest;
    }
    if (status == Status::Ok) {
        reply = std::move(out);
    }
    return status;
}

} // namespace boardsim
