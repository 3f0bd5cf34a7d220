// SPDX-License-Identifier: MIT
// A client's byte stream into the simulated board's frame reader and request handling, as the
// server runs them, with a board in memory and no socket.
//
// Input: four set-up bytes, then the stream.
//   0  board options: bits 2:0 revision, 3 part, 5:4 address straps, 6 powered off at start,
//      7 I2C switch open at start
//   1  faults: bit 0 the chip does not acknowledge, bits 3:1 the k-th request fails (0: none),
//      bits 7:4 a second planned failure
//   2  receive size: the stream reaches the reader in pieces of this many bytes (0: 256, as the
//      server reads)
//   3  unplugged while the requests numbered from the high nibble (0: never) for as many as the
//      low nibble are handled, then plugged in again
//
// Checked for every frame: the answer is one known status byte and, on success only, exactly
// the asked number of bytes; the fault plan and the firmware's refusals hold; a transfer
// completes exactly when its device is there, answering, with the address width of the mode; a
// request that does not complete changes nothing; completed ones leave the board as they say;
// R0's status bits are the chip's whatever is written. A frame asking for more than a reply can
// hold ends the connection.
#include "boardsim/board.h"
#include "boardsim/frame.h"
#include "boardsim/protocol.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <vector>

using namespace boardsim;

namespace {

constexpr std::size_t kSetupSize = 4;

[[noreturn]] void Fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::abort();
}

#define CHECK(condition, ...)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            Fail(__VA_ARGS__);                                                                     \
        }                                                                                          \
    } while (0)

std::uint8_t Low(std::uint16_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}
std::uint8_t High(std::uint16_t v) {
    return static_cast<std::uint8_t>(v >> 8);
}

// The reply length each request code asks for, as the bridge protocol fixes it.
bool KnownLength(const Request& r) {
    switch (r.code) {
    case kByteRead:
    case kByteWrite:
    case kSetHwAddress:
    case kReadPort:
    case kWritePort:
        return r.length == 1;
    case kWordRead:
        return r.length == 2;
    case kWordWrite:
        return r.length == 0;
    case kWordPrefix:
        return r.length <= 1;
    default:
        return false;
    }
}

// What can be seen of the board from outside, apart from the EEPROM.
struct Snapshot {
    std::array<std::uint8_t, 8> regs;
    std::array<std::uint8_t, kPortCount> ports;
    std::uint8_t mode;
    bool powered;

    static Snapshot of(const Board& b) {
        Snapshot s{b.registers(), {}, b.mode(), b.powered()};
        for (int n = 0; n < kPortCount; ++n) {
            s.ports[static_cast<std::size_t>(n)] = b.port(n);
        }
        return s;
    }
    bool operator==(const Snapshot&) const = default;
};

class Session {
public:
    Session(const std::uint8_t* setup, const std::uint8_t* stream, std::size_t size)
        : m_board(options(setup[0])), m_stream(stream), m_size(size),
          m_chunk(setup[2] == 0 ? 256 : setup[2]), m_unplugFrom(setup[3] >> 4),
          m_unplugCount(setup[3] & 0x0F) {
        const int revision = setup[0] & 7;
        const bool part4402 = (setup[0] & 0x08) == 0;
        // Revision and, for revision one, the Mode bit telling the parts apart.
        m_fixedStatus =
            static_cast<std::uint8_t>(revision << 3 | (revision == 1 && part4402 ? 0x40 : 0));
        m_chipNack = (setup[1] & 1) != 0;
        m_board.setChipNack(m_chipNack);
        addFailure((setup[1] >> 1) & 7);
        addFailure(setup[1] >> 4);
    }

    void run() {
        std::size_t offset = 0;
        bool ended = false;
        while (offset < m_size && !ended) {
            const std::size_t n = std::min(m_chunk, m_size - offset);
            m_reader.feed(m_stream + offset, n);
            offset += n;
            ended = serve();
        }
        if (ended) {
            // Once malformed, the reader takes nothing more from that connection.
            m_reader.feed(m_stream, m_size);
            Request r;
            CHECK(m_reader.next(r) == FrameReader::Next::Malformed, "the reader recovered");
        } else {
            CHECK(m_reader.pending() == m_size - m_served * kFrameSize,
                  "%zu bytes held, %zu expected", m_reader.pending(),
                  m_size - m_served * kFrameSize);
            CHECK(m_reader.pending() < kFrameSize, "a whole frame left unserved");
        }
        checkLog();
    }

private:
    static BoardOptions options(std::uint8_t b) {
        BoardOptions o;
        o.revision = b & 7;
        o.part = (b & 0x08) ? Part::QLK2280 : Part::QLK4402;
        o.addressStraps = static_cast<std::uint8_t>((b >> 4) & 3);
        o.powered = (b & 0x40) == 0;
        o.i2cClosed = (b & 0x80) == 0;
        return o;
    }

    void addFailure(int k) {
        if (k > 0) {
            m_board.failRequest(k);
            m_failing.push_back(static_cast<std::uint64_t>(k));
        }
    }

    // The frame as the stream holds it, read here independently of the reader.
    Request frameAt(std::size_t n) const {
        const std::uint8_t* f = m_stream + n * kFrameSize;
        Request r;
        r.code = f[0];
        r.value = static_cast<std::uint16_t>(f[2] | f[3] << 8);
        r.index = static_cast<std::uint16_t>(f[4] | f[5] << 8);
        r.length = static_cast<std::uint16_t>(f[6] | f[7] << 8);
        return r;
    }

    // Serves every whole frame held; true when the connection ends.
    bool serve() {
        for (;;) {
            Request r;
            const FrameReader::Next next = m_reader.next(r);
            if (next == FrameReader::Next::NeedMore) {
                return false;
            }
            CHECK((m_served + 1) * kFrameSize <= m_size, "a frame made of bytes never sent");
            const Request sent = frameAt(m_served);
            if (next == FrameReader::Next::Malformed) {
                CHECK(sent.length > kMaxReply, "frame %zu refused with length %u", m_served,
                      sent.length);
                return true;
            }
            CHECK(sent.length <= kMaxReply, "frame %zu taken with length %u", m_served,
                  sent.length);
            CHECK(r.code == sent.code && r.value == sent.value && r.index == sent.index &&
                      r.length == sent.length,
                  "frame %zu read as %02X %04X %04X %u", m_served, r.code, r.value, r.index,
                  r.length);
            handle(r);
            ++m_served;
        }
    }

    void handle(const Request& r) {
        const std::size_t number = m_served + 1;
        if (m_unplugFrom != 0 && number == static_cast<std::size_t>(m_unplugFrom)) {
            m_board.unplug();
        }
        if (m_unplugFrom != 0 && number == static_cast<std::size_t>(m_unplugFrom) + m_unplugCount) {
            m_board.plug();
        }
        const bool unplugged = !m_board.plugged();
        // Requests made while unplugged are not counted by the fault plan.
        bool planned = false;
        if (!unplugged) {
            ++m_counted;
            for (std::uint64_t& k : m_failing) {
                if (k == m_counted) {
                    planned = true;
                    k = 0;
                }
            }
        }

        const Snapshot before = Snapshot::of(m_board);
        const std::vector<std::uint8_t> eepromBefore = m_board.eeprom(r.index, 2);
        const std::uint8_t chipBefore = m_board.chipAddress();

        std::vector<std::uint8_t> answer;
        appendAnswer(m_board, r, answer);
        m_answers.push_back(answer);

        CHECK(!answer.empty(), "no status byte");
        const auto status = static_cast<Status>(answer[0]);
        const std::size_t replied = answer.size() - 1;
        CHECK(answer[0] <= 3, "status %u", answer[0]);
        CHECK(status == Status::Ok ? replied == r.length : replied == 0,
              "status %u with %zu bytes for %u asked", answer[0], replied, r.length);
        const bool badRequest = !KnownLength(r) || ((r.code == kReadPort || r.code == kWritePort) &&
                                                    r.index >= kPortCount);
        if (unplugged) {
            CHECK(status == Status::Busy, "unplugged board answered %u", answer[0]);
        } else if (planned) {
            CHECK(status == Status::Nack, "planned failure answered %u", answer[0]);
        } else if (badRequest) {
            CHECK(status == Status::BadRequest, "bad request %02X/%u answered %u", r.code, r.length,
                  answer[0]);
        } else {
            const bool completes = mustComplete(r, before, chipBefore);
            CHECK(status == (completes ? Status::Ok : Status::Nack),
                  "request %02X %04X %04X answered %u", r.code, r.value, r.index, answer[0]);
        }

        const Snapshot after = Snapshot::of(m_board);
        checkStatusBits(after);
        const bool modeCarrier =
            r.code == kByteRead || r.code == kWordRead || r.code == kWordPrefix;
        const bool executed = !unplugged && !planned && !badRequest;
        if (executed && modeCarrier) {
            CHECK(after.mode == Low(r.value), "mode %02X after %02X with %04X", after.mode, r.code,
                  r.value);
            if (r.code == kWordPrefix) {
                m_wordDevice = High(r.value);
            }
        }
        if (status != Status::Ok) {
            Snapshot expected = before;
            if (executed && modeCarrier) {
                expected.mode = after.mode;
            }
            CHECK(after == expected, "request %02X failed with %u but changed the board", r.code,
                  answer[0]);
            CHECK(m_board.eeprom(r.index, 2) == eepromBefore,
                  "request %02X failed but changed the EEPROM", r.code);
            return;
        }
        std::vector<std::uint8_t> reply(answer.begin() + 1, answer.end());
        checkCompleted(r, reply, before, after, chipBefore);
    }

    // Whether a well-formed request the fault plan lets through must complete: a transfer goes
    // to the EEPROM under a 16-bit mode, or to the chip, answering and at R0..R7, under an
    // 8-bit one; the reads carry their own mode, the writes use the last one.
    bool mustComplete(const Request& r, const Snapshot& before, std::uint8_t chip) const {
        std::uint8_t device = High(r.value);
        std::uint8_t mode = Low(r.value);
        std::size_t count = 1;
        switch (r.code) {
        case kByteRead:
            break;
        case kWordRead:
            count = 2;
            break;
        case kByteWrite:
            mode = before.mode;
            break;
        case kWordWrite:
            device = m_wordDevice;
            mode = before.mode;
            count = 2;
            break;
        default:
            return true; // ports, the prefix and the address request touch no bus
        }
        const bool wide = (mode & kModeWide) != 0;
        if (device == kEepromAddress) {
            return wide;
        }
        const std::size_t first = Low(r.index);
        return device == chip && !wide && before.powered && m_board.i2cClosed() && !m_chipNack &&
               first >= kFirstRegister && first + count <= kFirstRegister + kRegisterCount;
    }

    // A request that completed: where it went and what it left.
    void checkCompleted(const Request& r, const std::vector<std::uint8_t>& reply,
                        const Snapshot& before, const Snapshot& after, std::uint8_t chip) {
        const bool wide = (after.mode & kModeWide) != 0;
        switch (r.code) {
        case kByteRead:
        case kWordRead: {
            const std::size_t count = r.code == kByteRead ? 1 : 2;
            const std::uint8_t device = High(r.value);
            Snapshot expected = before;
            expected.mode = after.mode;
            CHECK(after == expected, "a read changed the board");
            checkTarget(device, wide, chip);
            if (device == kEepromAddress) {
                CHECK(m_board.eeprom(r.index, count) == reply, "EEPROM read at %04X differs",
                      r.index);
                break;
            }
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t n = Low(r.index) + i - kFirstRegister;
                CHECK(n < kRegisterCount, "a read outside R0..R7 completed at %04X", r.index);
                CHECK(reply[i] == after.regs[n], "R%zu read as %02X, holds %02X", n, reply[i],
                      after.regs[n]);
            }
            break;
        }
        case kByteWrite:
            checkWrite(High(r.value), r.index, {Low(r.value)}, wide, chip, before, after);
            break;
        case kWordWrite:
            checkWrite(m_wordDevice, r.index, {Low(r.value), High(r.value)}, wide, chip, before,
                       after);
            break;
        case kReadPort:
            CHECK(reply[0] == after.ports[r.index], "port %u read %02X, holds %02X", r.index,
                  reply[0], after.ports[r.index]);
            break;
        case kWritePort:
            checkPortWrite(r.index, Low(r.value), before, after);
            break;
        default:
            break;
        }
    }

    void checkTarget(std::uint8_t device, bool wide, std::uint8_t chip) const {
        if (device == kEepromAddress) {
            CHECK(wide, "EEPROM reached under an 8-bit mode");
        } else {
            CHECK(device == chip, "device %02X answered, the chip is at %02X", device, chip);
            CHECK(!wide, "chip reached under a 16-bit mode");
        }
    }

    void checkWrite(std::uint8_t device, std::uint16_t index, std::vector<std::uint8_t> data,
                    bool wide, std::uint8_t chip, const Snapshot& before,
                    const Snapshot& after) const {
        checkTarget(device, wide, chip);
        // Port 0's STATUS input follows the PLL lock, which a register write may change.
        std::array<std::uint8_t, kPortCount> ports = after.ports;
        ports[0] =
            static_cast<std::uint8_t>((ports[0] & ~kStatusBit) | (before.ports[0] & kStatusBit));
        CHECK(ports == before.ports && after.powered == before.powered,
              "a bus write changed the ports");
        if (device == kEepromAddress) {
            CHECK(after.regs == before.regs, "an EEPROM write changed the chip");
            CHECK(m_board.eeprom(index, data.size()) == data, "EEPROM write at %04X lost", index);
            return;
        }
        std::array<std::uint8_t, 8> expected = before.regs;
        for (std::size_t i = 0; i < data.size(); ++i) {
            const std::size_t n = Low(index) + i - kFirstRegister;
            CHECK(n < kRegisterCount, "a write past R7 completed");
            // R0's status bits are the chip's: written bits 7:3 are dropped.
            expected[n] =
                n == 0 ? static_cast<std::uint8_t>((before.regs[0] & 0xF8) | (data[i] & 0x07))
                       : data[i];
        }
        // The PLL lock bit may follow the write (PLL Enable, Force PLL Lock).
        expected[0] = static_cast<std::uint8_t>((expected[0] & 0x7F) | (after.regs[0] & 0x80));
        CHECK(after.regs == expected, "register write at %02X did not land as written", Low(index));
    }

    void checkPortWrite(int port, std::uint8_t value, const Snapshot& before,
                        const Snapshot& after) {
        const auto n = static_cast<std::size_t>(port);
        if (after.powered == before.powered) {
            CHECK(after.regs == before.regs, "port %d = %02X changed the chip", port, value);
        }
        if (port != 0) {
            CHECK(after.ports[n] == value, "port %d holds %02X after %02X", port, after.ports[n],
                  value);
            if (port == 3) {
                CHECK(m_board.chipAddress() == (kChipBaseAddress | value >> kStrapShift),
                      "chip at %02X after port 3 = %02X", m_board.chipAddress(), value);
            }
            return;
        }
        // Outputs follow the write; bits 2..5 are the board's inputs whatever was written.
        CHECK((after.ports[0] & ~(kSupplyBits | kStatusBit)) ==
                  (value & ~(kSupplyBits | kStatusBit)),
              "port 0 outputs %02X after %02X", after.ports[0], value);
        const bool on = (value & kPowerOff) == 0;
        CHECK(after.powered == on, "power %d after port 0 = %02X", after.powered, value);
        CHECK(m_board.i2cClosed() == ((value & kI2cClosed) != 0), "I2C switch wrong");
        if (on && !before.powered) {
            checkPowerUp(after);
        }
        if (!on) {
            for (std::size_t i = 1; i < kRegisterCount; ++i) {
                CHECK(after.regs[i] == 0, "R%zu kept %02X without power", i, after.regs[i]);
            }
        }
    }

    // The board's loader: slot CFG1 when its checksum is right (0xFF plus R0..R7, modulo 256).
    void checkPowerUp(const Snapshot& after) const {
        const std::vector<std::uint8_t> slot = m_board.eeprom(kCfg1Address, kRegisterCount + 1);
        const auto sum = std::accumulate(slot.begin(), slot.end() - 1, 0xFF) & 0xFF;
        if (sum != slot.back()) {
            return; // the reset defaults, which depend on the part
        }
        CHECK((after.regs[0] & 0x07) == (slot[0] & 0x07), "R0 not loaded from CFG1");
        for (std::size_t i = 1; i < kRegisterCount; ++i) {
            CHECK(after.regs[i] == slot[i], "R%zu not loaded from CFG1", i);
        }
    }

    // R0 bits 7:3: PLL Lock follows PLL Enable or Force PLL Lock while powered, Mode and
    // Revision are fixed by the part; the STATUS input of port 0 shows the lock, and the supply
    // inputs the power.
    void checkStatusBits(const Snapshot& s) const {
        CHECK((s.regs[0] & 0x78) == m_fixedStatus, "R0 = %02X, fixed bits %02X", s.regs[0],
              m_fixedStatus);
        const bool locked = s.powered && ((s.regs[7] & 0x80) != 0 || (s.regs[3] & 0x20) != 0);
        CHECK(((s.regs[0] & 0x80) != 0) == locked, "R0 = %02X with R3 %02X R7 %02X", s.regs[0],
              s.regs[3], s.regs[7]);
        CHECK(m_board.pllLocked() == locked, "PLL lock state differs from R0");
        CHECK(((s.ports[0] & kStatusBit) != 0) == locked, "STATUS input %02X", s.ports[0]);
        CHECK((s.ports[0] & kSupplyBits) == (s.powered ? 0 : kSupplyBits), "supply inputs %02X",
              s.ports[0]);
    }

    // The log holds each frame carried out, in order, with the answer it got.
    void checkLog() const {
        const std::vector<LogEntry> log = m_board.log();
        CHECK(log.size() == m_served, "%zu logged, %zu served", log.size(), m_served);
        for (std::size_t i = 0; i < log.size(); ++i) {
            const Request sent = frameAt(i);
            const LogEntry& e = log[i];
            CHECK(e.request.code == sent.code && e.request.value == sent.value &&
                      e.request.index == sent.index && e.request.length == sent.length,
                  "log entry %zu is another request", i);
            CHECK(static_cast<std::uint8_t>(e.status) == m_answers[i][0],
                  "log entry %zu has another status", i);
            CHECK(std::equal(e.reply.begin(), e.reply.end(), m_answers[i].begin() + 1,
                             m_answers[i].end()),
                  "log entry %zu has another reply", i);
        }
    }

    Board m_board;
    FrameReader m_reader;
    const std::uint8_t* m_stream;
    std::size_t m_size;
    std::size_t m_chunk;
    int m_unplugFrom;
    int m_unplugCount;
    std::uint8_t m_fixedStatus = 0;
    bool m_chipNack = false;
    std::vector<std::uint64_t> m_failing; // planned request numbers, 0 once used
    std::uint64_t m_counted = 0;
    std::size_t m_served = 0;
    std::uint8_t m_wordDevice = 0;
    std::vector<std::vector<std::uint8_t>> m_answers;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kSetupSize) {
        return 0;
    }
    Session(data, data + kSetupSize, size - kSetupSize).run();
    return 0;
}
