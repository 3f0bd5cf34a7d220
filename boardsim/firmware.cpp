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
    // An unknown code gets a value no length can match, so lengthAccepted refuses it whatever the
    // request asks for.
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

// The mode must give the sub-address width the device takes. With kResetMode bit 0 is clear, so a
// two-byte device does not match; an absent one (0 bytes) matches in neither mode.
bool Firmware::widthMatches(std::uint8_t device) const {
    int bytes = m_targets.addressBytes(device);
    return bytes != 0 && bytes == ((m_mode & kModeWide) ? 2 : 1);
}

std::uint16_t Firmware::subaddress(std::uint16_t index) const {
    return (m_mode & kModeWide) ? index : low(index);
}

// The transaction as the bus carries it; the clock and the sub-address width follow the mode.
BusTransfer Firmware::transfer(bool read, std::size_t count) const {
    BusTransfer bus;
    bus.started = true;
    bus.read = read;
    bus.fastClock = (m_mode & kModeFastClock) != 0;
    bus.subaddressBytes = (m_mode & kModeWide) ? 2 : 1;
    bus.dataBytes = static_cast<int>(count);
    return bus;
}

Status Firmware::read(std::uint8_t device, std::uint16_t index, std::uint8_t* out,
                      std::size_t count, BusTransfer& bus) {
    bus = transfer(true, count);
    // On a width mismatch the target is not called, so nothing moves, yet `bus` still describes a
    // started transfer that got no acknowledgement.
    bus.acknowledged =
        widthMatches(device) && m_targets.busRead(device, subaddress(index), out, count);
    return bus.acknowledged ? Status::Ok : Status::Nack;
}

Status Firmware::write(std::uint8_t device, std::uint16_t index, const std::uint8_t* data,
                       std::size_t count, BusTransfer& bus) {
    bus = transfer(false, count);
    bus.acknowledged =
        widthMatches(device) && m_targets.busWrite(device, subaddress(index), data, count);
    // Set even when the write was not acknowledged, so it has to be read together with
    // `acknowledged`.
    bus.eepromWrite = device == kEepromAddress;
    return bus.acknowledged ? Status::Ok : Status::Nack;
}

Status Firmware::execute(const Request& r, std::vector<std::uint8_t>& reply, BusTransfer& bus) {
    reply.clear();
    // Cleared first, so refusals, port accesses and bookkeeping requests report no transfer left
    // from an earlier call.
    bus = {};
    if (!lengthAccepted(r)) {
        return Status::BadRequest;
    }
    if ((r.code == kReadPort || r.code == kWritePort) && r.index >= kPortCount) {
        return Status::BadRequest;
    }
    // Zero-filled at the requested length: an accepted byte write therefore answers with a single
    // 0, and a word write with nothing.
    std::vector<std::uint8_t> out(r.length, 0);
    Status status = Status::Ok;
    switch (r.code) {
    case kByteRead:
        // The mode must be stored before the read, which takes its width and clock from it, and it
        // stays set even after a Nack. A value of 0xA001 selects device 0xA0 with 16-bit
        // sub-addresses.
        m_mode = low(r.value);
        status = read(high(r.value), r.index, out.data(), 1, bus);
        break;
    case kByteWrite: {
        std::uint8_t data = low(r.value);
        // The value's low half carries the data here, leaving no room for a mode, so the one set
        // by an earlier read or prefix applies.
        status = write(high(r.value), r.index, &data, 1, bus);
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
        status = read(high(r.value), r.index, out.data(), 2, bus);
        break;
    case kWordWrite: {
        // Low byte first: 0x1234 puts 0x34 at the index and 0x12 at the next sub-address.
        std::uint8_t data[2] = {low(r.value), high(r.value)};
        status = write(m_wordDevice, r.index, data, 2, bus);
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
