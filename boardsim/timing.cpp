// SPDX-License-Identifier: MIT
#include "boardsim/timing.h"

namespace boardsim {

// Maps timing names to Timing values and back, and works out how long a request's answer takes.
// busTime turns what happened on the I2C bus into clock periods, and answerDelay adds that to the
// fixed USB cost, so a request that never reached the bus costs the USB part alone.
std::optional<Timing> timingFromName(std::string_view name) {
    if (name == "instant") {
        return Timing::Instant;
    }
    if (name == "usb-fs") {
        return Timing::UsbFullSpeed;
    }
    if (name == "usb-hs") {
        return Timing::UsbHighSpeed;
    }
    return std::nullopt;
}

const char* timingName(Timing timing) {
    switch (timing) {
    case Timing::Instant:
        return "instant";
    case Timing::UsbFullSpeed:
        return "usb-fs";
    case Timing::UsbHighSpeed:
        return "usb-hs";
    }
    return "?";
}

std::chrono::nanoseconds busTime(const BusTransfer& bus) {
    if (!bus.started) {
        return {};
    }
    int bytes = 1;      // the address with the direction bit
    int conditions = 2; // start and stop
    // An unanswered address ends the transaction, leaving 9 + 2 = 11 clocks whatever the other
    // counts say.
    if (bus.acknowledged) {
        bytes += bus.subaddressBytes + bus.dataBytes;
        if (bus.read) {
            bytes += 1;      // the address again, for reading
            conditions += 1; // the repeated start before it
        }
    }
    // Reading one byte at a one-byte sub-address takes 4 bytes and 3 conditions: 9 * 4 + 3 = 39
    // clocks, 390 us at 100 kHz.
    auto clocks = kClocksPerByte * bytes + conditions;
    auto time = clocks * (bus.fastClock ? kFastClock : kSlowClock);
    if (bus.acknowledged && bus.eepromWrite) {
        time += kEepromWriteCycle;
    }
    return time;
}

std::chrono::nanoseconds answerDelay(Timing timing, const BusTransfer& bus) {
    switch (timing) {
    case Timing::Instant:
        return {};
    case Timing::UsbFullSpeed:
        return kFullSpeedTransfer + busTime(bus);
    case Timing::UsbHighSpeed:
        return kHighSpeedTransfer + busTime(bus);
    }
    return {};
}

} // namespace boardsim
