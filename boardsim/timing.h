// SPDX-License-Identifier: MIT
// How long a real board takes to answer: the bridge's USB control transfer, the I2C transaction
// on the board's bus and, for EEPROM writes, the EEPROM's own write cycle. The board computes the
// delay of every request here and logs it; the server holds the answer back for that long.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace boardsim {

enum class Timing {
    Instant,      // answer at once, as fast as the socket goes
    UsbFullSpeed, // a full-speed bridge (12 Mbit/s)
    UsbHighSpeed, // a high-speed bridge (480 Mbit/s)
};

std::optional<Timing> timingFromName(std::string_view name); // "instant", "usb-fs", "usb-hs"
const char* timingName(Timing timing);

// What one request did on the board's I2C bus, as the firmware carried it out.
struct BusTransfer {
    bool started = false;      // an address went out on the bus
    bool acknowledged = false; // the device answered it; else the transaction stopped there
    bool read = false;      // a read: a repeated start and the address again after the sub-address
    bool fastClock = false; // 400 kHz (mode byte bit 7), else 100 kHz
    int subaddressBytes = 0;
    int dataBytes = 0;
    bool eepromWrite = false; // bytes written into the EEPROM, which then runs its write cycle
};

// Figures, each with where it comes from:
// - USB: a control transfer's stages go out in the host's (micro)frames, so a request costs about
//   one 1 ms frame on a full-speed bus and one 125 us microframe on a high-speed bus.
constexpr std::chrono::nanoseconds kFullSpeedTransfer = std::chrono::milliseconds(1);
constexpr std::chrono::nanoseconds kHighSpeedTransfer = std::chrono::microseconds(125);
// - I2C: every byte is 8 data bits and the acknowledge bit, 9 clocks; each start, repeated start
//   and stop condition is counted as one clock period more. 10 us a clock at 100 kHz, 2.5 us at
//   400 kHz.
constexpr int kClocksPerByte = 9;
constexpr std::chrono::nanoseconds kSlowClock = std::chrono::microseconds(10);
constexpr std::chrono::nanoseconds kFastClock = std::chrono::nanoseconds(2500);
// - EEPROM: a typical serial EEPROM's self-timed write cycle (tWR) is at most 5 ms, and it does
//   not answer on the bus until it is over; the firmware waits it out before answering.
constexpr std::chrono::nanoseconds kEepromWriteCycle = std::chrono::milliseconds(5);

// The I2C part alone: what `bus` took on the wire, plus the EEPROM's write cycle.
std::chrono::nanoseconds busTime(const BusTransfer& bus);

// The whole delay of one answered request: the USB transfer, then the bus. Instant is zero.
std::chrono::nanoseconds answerDelay(Timing timing, const BusTransfer& bus);

} // namespace boardsim
