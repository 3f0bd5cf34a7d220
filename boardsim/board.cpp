// SPDX-License-Identifier: MIT
#include "boardsim/board.h"

#include "boardsim/chip.h"
#include "boardsim/eeprom.h"
#include "boardsim/faults.h"
#include "boardsim/firmware.h"
#include "boardsim/ports.h"
#include "boardsim/protocol.h"
#include "boardsim/request_log.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>

namespace boardsim {

namespace {
// Answers requests as a simulated board: Board locks and delegates to Impl, whose firmware turns a
// request into port and bus calls on the chip, EEPROM and ports through the BoardTargets
// interface. One mutex guards that state, and listeners, the observer and file writes run after it
// is released. EEPROM writes reach the backing file later, through a flusher that calls save(),
// and the destructor makes a last save. The chip takes its registers from the EEPROM only at power
// up, so the EEPROM has to be loaded before the chip is powered.
constexpr auto kFlushIdle = std::chrono::milliseconds(150);
// A real EEPROM keeps every byte it acknowledged; the file is at most this far behind, also under
// a steady trickle of writes that never leaves the idle time.
constexpr auto kFlushLimit = std::chrono::milliseconds(1000);
} // namespace

// The firmware gets a reference to this object while it is still being built, and is declared
// after the chip, EEPROM and ports it works on.
struct Board::Impl : BoardTargets {
    explicit Impl(const BoardOptions& options)
        : chip(options), ports(options.powered, options.i2cClosed, options.addressStraps),
          firmware(*this), eepromFile(options.eepromFile), timing(options.timing) {}

    // --- BoardTargets, called by the firmware with `mutex` held ---

    bool chipAnswers() const { return chip.powered() && ports.i2cClosed() && !faults.chipNack(); }
    // Worked out at each call, so it follows the straps the ports report at that moment.
    std::uint8_t chipAddress() const {
        return static_cast<std::uint8_t>(kChipBaseAddress | ports.straps());
    }

    // A powered-off chip, an open I2C switch or an injected chip NACK each give 0, the same result
    // as an address nobody owns. The EEPROM depends on none of these.
    int addressBytes(std::uint8_t device) const override {
        if (device == kEepromAddress) {
            return 2;
        }
        return device == chipAddress() && chipAnswers() ? 1 : 0;
    }

    // Any device other than the EEPROM is taken to be the chip, without looking at the address
    // again. Subaddresses wrap at 16 bits: 0xFFFF is followed by 0.
    bool busRead(std::uint8_t device, std::uint16_t sub, std::uint8_t* out,
                 std::size_t count) override {
        if (device == kEepromAddress) {
            for (std::size_t i = 0; i < count; ++i) {
                out[i] = eeprom.read(static_cast<std::uint16_t>(sub + i));
            }
            return true;
        }
        // The whole range is checked before anything is copied, so a refused read leaves `out`
        // untouched.
        for (std::size_t i = 0; i < count; ++i) {
            if (!chip.read(static_cast<std::uint16_t>(sub + i))) {
                return false;
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = *chip.read(static_cast<std::uint16_t>(sub + i));
        }
        return true;
    }

    bool busWrite(std::uint8_t device, std::uint16_t sub, const std::uint8_t* data,
                  std::size_t count) override {
        if (device == kEepromAddress) {
            for (std::size_t i = 0; i < count; ++i) {
                eeprom.write(static_cast<std::uint16_t>(sub + i), data[i]);
            }
            // One call for the whole write, after its last byte, so a transfer restarts the idle
            // wait once.
            eepromChanged();
            return true;
        }
        // A word that runs past R7 is refused whole rather than half written.
        for (std::size_t i = 0; i < count; ++i) {
            if (!chip.read(static_cast<std::uint16_t>(sub + i))) {
                return false;
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            chip.write(static_cast<std::uint16_t>(sub + i), data[i]);
        }
        return true;
    }

    std::uint8_t readPort(int port) const override { return ports.read(port, chip.pllLocked()); }

    void writePort(int port, std::uint8_t value) override {
        // Only a change of the power state acts on the chip. Writing a port again with power
        // already on must not reload the registers from CFG1, or settings made since would be
        // lost.
        bool wasOn = ports.powerOn();
        ports.write(port, value);
        if (!wasOn && ports.powerOn()) {
            chip.powerUp(cfg1());
        } else if (wasOn && !ports.powerOn()) {
            chip.powerDown();
        }
    }

    // The board's loader takes slot CFG1 when its checksum is right.
    std::optional<Chip::Registers> cfg1() const {
        Chip::Registers r;
        for (std::size_t i = 0; i < r.size(); ++i) {
            r[i] = eeprom.read(static_cast<std::uint16_t>(kCfg1Address + i));
        }
        // The sum starts at 0xFF and wraps at 8 bits: registers adding up to 0x24 give 0xFF + 0x24
        // = 0x123, so the byte stored after them must be 0x23. With any other byte the chip is
        // powered up without a configuration.
        std::uint8_t sum = std::accumulate(
            r.begin(), r.end(), std::uint8_t{0xFF},
            [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(a + b); });
        if (sum != eeprom.read(static_cast<std::uint16_t>(kCfg1Address + r.size()))) {
            return std::nullopt;
        }
        return r;
    }

    void eepromChanged() {
        // There is a flusher only when a writable file is in use; a board kept in memory has
        // nothing to schedule.
        if (flusher) {
            flusher->touch();
        }
    }

    // Saves outside `mutex`, so requests go on while the file is written.
    bool save() {
        // Taken before `mutex` and held throughout, so an older snapshot cannot overwrite a newer
        // one in the file.
        std::lock_guard<std::mutex> saving(saveMutex);
        EepromBytes snapshot;
        std::uint64_t generation = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (eepromFile.empty() || eeprom.generation() == savedGeneration) {
                return true;
            }
            snapshot = eeprom.bytes();
            generation = eeprom.generation();
        }
        std::string problem;
        bool ok = saveEepromFile(eepromFile, snapshot, problem);
        std::lock_guard<std::mutex> lock(mutex);
        if (ok) {
            // Records the generation of the snapshot, not the present one. If generation 5 was
            // saved while a write made it 6, this stores 5, the call returns false, and the next
            // save sees 6 and writes again. A failed save leaves the value alone, so the next one
            // retries.
            savedGeneration = generation;
        } else {
            eepromProblem = problem;
        }
        return ok && eeprom.generation() == generation;
    }

    // Guards the simulated state below. Where plugMutex or saveMutex is needed too, that one is
    // locked first; the opposite order could deadlock.
    mutable std::mutex mutex;
    Chip chip;
    Eeprom eeprom;
    Ports ports;
    FaultPlan faults;
    RequestLog log{kLogCapacity};
    Firmware firmware;
    bool plugged = true;
    std::function<void(bool)> plugListener;
    std::function<void(const LogEntry&)> observer;

    std::mutex plugMutex;   // serialises plug changes and listener calls
    std::mutex saveMutex;   // one save at a time, snapshots in order
    std::string eepromFile; // empty: memory only
    std::string eepromProblem;
    std::uint64_t savedGeneration = 0;
    // Declared after the members save() uses, so it is destroyed before them.
    std::unique_ptr<EepromFlusher> flusher;
    Timing timing;
};

Board::Board(BoardOptions options) : impl_(new Impl(options)) {
    Impl& b = *impl_;
    if (!b.eepromFile.empty()) {
        std::string given = b.eepromFile;
        b.eepromFile = resolveEepromFile(given, b.eepromProblem);
        if (b.eepromFile.empty() ||
            !loadEepromFile(b.eepromFile, b.eeprom.bytes(), b.eepromProblem)) {
            if (!b.eepromFile.empty() && b.eepromFile != given) {
                b.eepromProblem += " (reached through the link " + given + ")";
            }
            b.eepromProblem += "; it is left untouched and the EEPROM is kept in memory only";
            // An empty name is what turns saving off: save() then returns true without writing,
            // and no flusher is made.
            b.eepromFile.clear();
        } else if (eepromFileReadOnly(b.eepromFile)) {
            b.eepromProblem = "EEPROM file " + given +
                              " is read-only: the board starts with its contents, and changes "
                              "stay in memory and are not saved";
            b.eepromFile.clear();
        } else {
            removeStaleTemporaries(b.eepromFile);
            b.flusher =
                std::make_unique<EepromFlusher>(kFlushIdle, kFlushLimit, [this] { impl_->save(); });
        }
    }
    // Comes after the file is loaded, because cfg1() reads the slot from the EEPROM's contents.
    if (options.powered) {
        impl_->chip.powerUp(impl_->cfg1());
    }
}

Board::~Board() {
    // The flusher's callback reaches save() through impl_, so it is stopped before impl_ is
    // deleted. The save that follows picks up changes still waiting for the idle time.
    if (impl_->flusher) {
        impl_->flusher->stop();
    }
    impl_->save();
    delete impl_;
}

Status Board::handle(const Request& request, std::vector<std::uint8_t>& reply) {
    std::chrono::nanoseconds delay{};
    return handle(request, reply, delay);
}

Status Board::handle(const Request& request, std::vector<std::uint8_t>& reply,
                     std::chrono::nanoseconds& delay) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    Status status;
    reply.clear();
    delay = {};
    if (!impl_->plugged) {
        // An unplugged board neither runs the firmware nor consults the fault plan, but the
        // request is still logged, with no delay.
        status = Status::Busy;
    } else {
        BusTransfer bus; // nothing on the bus for a request the fault plan fails
        status = impl_->faults.nextRequestFails() ? Status::Nack
                                                  : impl_->firmware.execute(request, reply, bus);
        delay = answerDelay(impl_->timing, bus);
    }
    impl_->log.add(request, status, reply, delay);
    // Copied under the lock and called after it, so an observer may call back into the board
    // without deadlock.
    auto observer = impl_->observer;
    lock.unlock();
    if (observer) {
        observer(LogEntry{request, status, reply, delay});
    }
    return status;
}

void Board::failRequest(int k) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.failRequest(k);
}

void Board::setChipNack(bool on) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.setChipNack(on);
}

// The listener runs with plugMutex held but `mutex` free: it may send requests or read state, but
// must not call plug(), unplug() or setPlugListener(), which would wait on plugMutex for ever.
// Unplugging twice reports once.
void Board::unplug() {
    std::lock_guard<std::mutex> serial(impl_->plugMutex);
    std::function<void(bool)> listener;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (!impl_->plugged) {
            return;
        }
        impl_->plugged = false;
        listener = impl_->plugListener;
    }
    if (listener) {
        listener(false);
    }
}

void Board::plug() {
    std::lock_guard<std::mutex> serial(impl_->plugMutex);
    std::function<void(bool)> listener;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (impl_->plugged) {
            return;
        }
        impl_->plugged = true;
        listener = impl_->plugListener;
    }
    if (listener) {
        listener(true);
    }
}

bool Board::plugged() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->plugged;
}

// The new listener is not told the present state; it hears of the next change.
void Board::setPlugListener(std::function<void(bool plugged)> listener) {
    // Taking plugMutex too means no earlier listener is still running once this returns.
    std::lock_guard<std::mutex> serial(impl_->plugMutex);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->plugListener = std::move(listener);
}

// Does not wait for an observer call already under way, since handle() works on its own copy.
void Board::setRequestObserver(std::function<void(const LogEntry&)> observer) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->observer = std::move(observer);
}

std::vector<LogEntry> Board::log() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->log.entries();
}

void Board::clearLog() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->log.clear();
}

// True when the file holds the present contents or there is no file to write. False when writing
// failed, or when the EEPROM changed during the save.
bool Board::flushEeprom() {
    return impl_->save();
}

std::string Board::eepromProblem() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->eepromProblem;
}

std::array<std::uint8_t, 8> Board::registers() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->chip.registers();
}

void Board::setRegisters(const std::array<std::uint8_t, 8>& r) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->chip.setRegisters(r);
}

std::uint8_t Board::port(int n) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return n >= 0 && n < kPortCount ? impl_->readPort(n) : 0;
}

// Takes the same path as a firmware port write, so switching the power bit here also powers the
// chip up or down.
void Board::setPortInputs(int n, std::uint8_t value) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (n >= 0 && n < kPortCount) {
        impl_->writePort(n, value);
    }
}

// The length is capped at the EEPROM's size, so the result can be shorter than asked for.
std::vector<std::uint8_t> Board::eeprom(std::uint16_t address, std::size_t length) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<std::uint8_t> out(std::min(length, kEepromSize));
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = impl_->eeprom.read(static_cast<std::uint16_t>(address + i));
    }
    return out;
}

// Registers already loaded into the chip stay as they are; a new CFG1 slot counts from the next
// power up.
void Board::setEeprom(std::uint16_t address, const std::vector<std::uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        impl_->eeprom.write(static_cast<std::uint16_t>(address + i), bytes[i]);
    }
    if (!bytes.empty()) {
        impl_->eepromChanged();
    }
}

std::uint8_t Board::mode() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->firmware.mode();
}

std::uint8_t Board::chipAddress() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->chipAddress();
}

bool Board::powered() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->chip.powered();
}

bool Board::i2cClosed() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->ports.i2cClosed();
}

bool Board::pllLocked() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->chip.pllLocked();
}

void Board::setLockLoss(bool on) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->chip.pll().setLockLoss(on);
}

void Board::setInputClock(std::int64_t hz) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->chip.pll().setInput(hz);
}

std::optional<std::int64_t> Board::inputClock() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->chip.pll().input();
}

std::optional<double> Board::vcoMhz() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->chip.vcoMhz();
}

OutputClocks Board::outputs() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->chip.outputs();
}

} // namespace boardsim
