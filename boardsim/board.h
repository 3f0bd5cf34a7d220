// SPDX-License-Identifier: MIT
// The simulated evaluation board: bridge firmware, chip, EEPROM and ports behind one request entry.
#pragma once

#include "boardsim/timing.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace boardsim {

// Answer of the board to one request, as the socket frame carries it.
enum class Status : std::uint8_t {
    Ok = 0,
    Nack = 1,       // no acknowledge on the I2C bus
    BadRequest = 2, // unknown request code or bad reply length
    Busy = 3,       // board busy or powered down
};

constexpr std::size_t kMaxReply = 64;

struct Request {
    std::uint8_t code = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0; // reply length asked for
};

struct LogEntry {
    Request request;
    Status status = Status::Ok;
    std::vector<std::uint8_t> reply;   // empty unless the request completed
    std::chrono::nanoseconds delay{0}; // how long the board's timing holds the answer back
};

enum class Part { QLK4402, QLK2280 };

// How long the PLL takes to lock again after its setting changed: the order of magnitude clock
// synthesizers of this kind state for their lock time.
constexpr std::chrono::nanoseconds kDefaultLockTime = std::chrono::milliseconds(10);

// What one output pair drives, as a frequency counter on it would read it.
struct OutputClock {
    std::optional<double> mhz; // none: no clock on the output
    std::string_view source;   // where the clock comes from, or why there is none
};

constexpr std::size_t kOutputCount = 11;
using OutputClocks = std::array<OutputClock, kOutputCount>;

struct BoardOptions {
    int revision = 0; // R0 bits 5:3 (0..7)
    Part part = Part::QLK4402;
    std::uint8_t addressStraps = 0;  // ADD1:ADD0 (0..3), port 3 bits 7:6 at start
    std::string eepromFile;          // empty: EEPROM only in memory
    bool powered = true;             // 1.8 V board power on at start (chip loaded as at power-up)
    bool i2cClosed = true;           // I2C switch to the chip closed at start
    Timing timing = Timing::Instant; // how long answers take (see timing.h)
    // The input clock at CLKP/CLKN in Hz (0: none connected). Without it the board has no clock
    // model: the PLL reports lock whenever it is enabled (or forced), at once, and no output
    // drives a clock.
    std::optional<std::int64_t> inputHz;
    std::chrono::nanoseconds lockTime = kDefaultLockTime;
    // The time the PLL's lock time is measured in; empty: the steady clock. Tests pass their own.
    std::function<std::chrono::steady_clock::time_point()> clock;
};

// All public members are safe to call from any thread; the server thread and a test's thread
// share one board.
class Board {
public:
    explicit Board(BoardOptions options = {});
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // One request as the bridge firmware sees it. On Ok, `reply` holds exactly request.length
    // bytes. Faults apply here; every call is logged. The request takes effect at once; `delay`
    // is how long a real board would take to answer it under the board's timing (zero while
    // unplugged: nothing answers then), for whoever carries the answer to hold it back.
    Status handle(const Request& request, std::vector<std::uint8_t>& reply);
    Status handle(const Request& request, std::vector<std::uint8_t>& reply,
                  std::chrono::nanoseconds& delay);

    // Faults. While unplugged, handle() answers Busy to everything and counts nothing.
    void failRequest(int k);   // the k-th request from now (1 = the next) fails with Nack;
                               // several may be pending; k <= 0 clears them all
    void setChipNack(bool on); // the chip stops acknowledging (EEPROM and ports still answer)
    void setLockLoss(bool on); // the PLL drops out of lock and stays out; off: it locks again
                               // after the lock time (the status bit still follows Force PLL Lock)
    void unplug();             // served connections close, the socket disappears
    void plug();               // the socket listens again
    bool plugged() const;

    // Observers registered by a Server; called with plugged() already changed, before
    // unplug()/plug() return.
    void setPlugListener(std::function<void(bool plugged)> listener);

    // Called after every request, outside the board's lock, with what the log records.
    void setRequestObserver(std::function<void(const LogEntry&)> observer);

    // Request log, the most recent kLogCapacity requests.
    static constexpr std::size_t kLogCapacity = 1'000'000;
    std::vector<LogEntry> log() const;
    void clearLog();

    // EEPROM file. The board saves by itself once writes have been idle for a moment, at the
    // latest a second after the first unsaved write, and on destruction; flushEeprom() saves at
    // once. A symbolic link is followed: the file it names is replaced and the link stays. A file
    // that cannot be loaded (not a regular file, wrong size, unreadable) is never overwritten,
    // and a read-only one is kept as it is: the board then keeps the EEPROM in memory only, and
    // eepromProblem() says so. Temporary files a killed save left behind go at start.
    bool flushEeprom();                // true when the file is current (or there is none)
    std::string eepromProblem() const; // the last load or save failure, empty if none

    // State, for tests and the console.
    std::array<std::uint8_t, 8> registers() const;
    void setRegisters(
        const std::array<std::uint8_t, 8>& r);     // status bits of R0 kept as the chip has them
    std::uint8_t port(int n) const;                // value as a 0x96 read would give it
    void setPortInputs(int n, std::uint8_t value); // a latch value as if written by 0x97
    std::vector<std::uint8_t> eeprom(std::uint16_t address, std::size_t length) const;
    void setEeprom(std::uint16_t address, const std::vector<std::uint8_t>& bytes);
    std::uint8_t mode() const;        // last mode byte the firmware received
    std::uint8_t chipAddress() const; // 0xD0 | ADD1 << 1 | ADD0 from port 3
    bool powered() const;
    bool i2cClosed() const;
    bool pllLocked() const; // the lock bit: R0 bit 7 and port 0's STATUS

    // The input clock. Setting it (0 removes the clock) starts the clock model if the board had
    // none, and the PLL locks again only after the lock time.
    void setInputClock(std::int64_t hz);
    std::optional<std::int64_t> inputClock() const;
    // 2 x Fin x N / M in MHz while the PLL is enabled with a clock at its input and divisors for
    // M and N; none otherwise.
    std::optional<double> vcoMhz() const;
    // The eleven outputs, index = output pair 0..10.
    OutputClocks outputs() const;

private:
    struct Impl;
    Impl* impl_;
};

} // namespace boardsim
