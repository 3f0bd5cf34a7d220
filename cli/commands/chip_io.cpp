// SPDX-License-Identifier: MIT
// i2c and port: raw chip transfers as the I2C page makes them, the ports as Micro Ports.
#include "cli/arguments.h"
#include "cli/command.h"
#include "cli/format.h"
#include "cli/numbers.h"
#include "cli/session.h"
#include "model/register_image.h"
#include "ops/board_link.h"
#include "ops/chip_transfers.h"

#include <pyxalink/pyxalink.h>

#include <cerrno>

namespace {

// Turns the words of the i2c and port commands into chip transfers and port accesses. Each prepare
// function checks the action, the numbers and the transfer's length first, then returns a closure
// that holds copies of all it needs, so bad arguments are refused before a board is opened. The
// closures do the one transfer and either print the result or explain the failure. Chip words are
// byte-swapped between the transfer and the user, so that the register at the lower sub-address
// reads as the high byte.
constexpr char kI2cHelp[] =
    "  read SUB [COUNT]         COUNT bytes (default 1) from sub-address SUB\n"
    "  write SUB BYTE...        the bytes from SUB on\n"
    "  read-words SUB [COUNT]   COUNT words (default 1), each two registers\n"
    "  write-words SUB WORD...  the words from SUB on\n"
    "\n"
    "Words are shown and taken as the I2C page shows them: the register at SUB is the high byte\n"
    "(0x3c0a = 0x3c at SUB, 0x0a at SUB+1). The I2C page's buttons are 'read 0x80 8' and\n"
    "'read-words 0x80 7'. Sub-addresses are 8 bits; a transfer must end at 0xff.\n";

// Puts a space before each part but the first, which it knows by the line still being empty:
// "0x3c" and "0x0a" give "0x3c 0x0a". The parts are formatted numbers, so none is empty.
std::string Joined(const std::vector<std::string>& parts) {
    std::string line;
    for (const std::string& p : parts) {
        line += (line.empty() ? "" : " ") + p;
    }
    return line;
}

// Why a chip transfer of `bytes` bytes from `subaddress` failed, so that a first try at the
// wrong sub-address (i2cget's habit of 0) teaches where the registers are.
std::string TransferFailure(int subaddress, int bytes) {
    // This is the error of the latest library request, so the function has to be called before
    // another request is made.
    const int error = Pyxa_GetLastError();
    // Only EIO is explained as a missing acknowledge. Other errors get their own text, and 0,
    // where the library recorded none, reads "no answer".
    if (error != EIO) {
        return "the transfer failed: " + (error != 0 ? RequestErrorText(error) : "no answer");
    }
    const int first = kRegisterBase;
    // The last register itself, not one past it. With eight registers from 0x80 this is 0x87.
    const int last = kRegisterBase + kRegisterCount - 1;
    const std::string registers = "its registers R0..R7 are at " + FormatByte(first) + ".." +
                                  FormatByte(static_cast<std::uint8_t>(last));
    // The cases go from the most specific cause to the least: a start outside the registers, then
    // an end beyond them, and only then the hint about power and the switch.
    if (subaddress < first || subaddress > last) {
        return "the chip did not acknowledge at sub-address " +
               FormatByte(static_cast<std::uint8_t>(subaddress)) + "; " + registers;
    }
    // Counts in bytes, so callers with words pass twice their number. Four bytes from 0x86 end at
    // 0x89, beyond a last register of 0x87. PrepareI2c keeps the end at or below 0xff, so the
    // narrowing casts here lose nothing.
    if (subaddress + bytes - 1 > last) {
        return "the chip did not acknowledge; " + registers + " and this transfer runs to " +
               FormatByte(static_cast<std::uint8_t>(subaddress + bytes - 1));
    }
    return "the chip did not acknowledge at sub-address " +
           FormatByte(static_cast<std::uint8_t>(subaddress)) +
           " (is its power on and the I2C switch closed? 'status' tells)";
}

// Bytes as 0x3c, words as 0x3c4d.
template <typename T>
int PrintValues(Session& session, int subaddress, const std::vector<T>& values) {
    if (session.json()) {
        // The element size picks the key, one byte giving "bytes" and two giving "words". The
        // values go in as they are, not as the hex texts used below.
        session.PrintJson(
            {{"subaddress", subaddress}, {sizeof(T) == 1 ? "bytes" : "words", values}});
        return kExitDone;
    }
    std::vector<std::string> texts;
    for (T v : values) {
        // Decided at compile time, so a 16-bit value is never compiled into a call of FormatByte,
        // which would cut it.
        if constexpr (sizeof(T) == 1)
            texts.push_back(FormatByte(v));
        else
            texts.push_back(FormatWord(v));
    }
    session.Print(Joined(texts));
    return kExitDone;
}

// A write prints nothing, and with --json what it wrote.
int Written(Session& session, int subaddress, const char* unit,
            const std::vector<std::uint64_t>& values) {
    if (session.json()) {
        // The values are the numbers as typed. For words that means before the byte swap, so they
        // match what read-words shows for the same registers.
        session.PrintJson({{"subaddress", subaddress}, {unit, values}});
    }
    return kExitDone;
}

// Checks everything up front, then picks one of four closures by direction and unit. They capture
// by value because the scanned words do not outlive this call.
Prepared PrepareI2c(const Invocation& in) {
    const ScannedArguments scanned = ScanArguments(in.args);
    if (!scanned.error.empty()) {
        return Prepared::Usage(scanned.error);
    }
    const std::vector<std::string>& w = scanned.words;
    // From here on w[0] and w[1] exist; the later words are checked per action.
    if (w.size() < 2) {
        return Prepared::Usage("give an action and SUB");
    }
    const std::string& action = w[0];
    const bool words = action == "read-words" || action == "write-words";
    const bool read = action == "read" || action == "read-words";
    if (!read && action != "write" && action != "write-words") {
        return Prepared::Usage("unknown action '" + action +
                               "' (read, write, read-words or write-words)");
    }
    const NumberArgument sub = ParseNumberArgument("SUB", w[1], 0xff);
    if (!sub.value) {
        return Prepared::Usage(sub.error);
    }
    const int subaddress = static_cast<int>(*sub.value);
    const std::uint64_t unit = words ? 2 : 1;
    // How many units fit from SUB up to 0xff: from 0x80 that is 128 bytes or 64 words. The
    // division rounds down, so no word fits at 0xff. SUB is at most 0xff, so the subtraction
    // cannot wrap.
    const std::uint64_t room = (0x100 - *sub.value) / unit;
    std::size_t count = 0;
    std::vector<std::uint64_t> values;
    if (read) {
        if (w.size() > 3) {
            return Prepared::Usage("unexpected argument '" + w[3] + "'");
        }
        count = 1;
        if (w.size() == 3) {
            // The room is the upper limit for COUNT, while zero is within that limit and has to be
            // refused separately.
            const NumberArgument n = ParseNumberArgument("COUNT", w[2], room);
            if (!n.value || *n.value == 0) {
                return Prepared::Usage(n.value ? "COUNT must be at least 1" : n.error);
            }
            count = static_cast<std::size_t>(*n.value);
        }
        // Needed for the default count, which no parse has limited: "read-words 0xff" has a count
        // of 1 and a room of 0.
        if (count > room) {
            return Prepared::Usage("the transfer runs past sub-address 0xff");
        }
    } else {
        if (w.size() < 3) {
            return Prepared::Usage(action + " takes SUB " + (words ? "WORD..." : "BYTE..."));
        }
        for (std::size_t i = 2; i < w.size(); ++i) {
            const NumberArgument v =
                ParseNumberArgument(words ? "WORD" : "BYTE", w[i], words ? 0xffff : 0xff);
            if (!v.value) {
                return Prepared::Usage(v.error);
            }
            values.push_back(*v.value);
        }
        // Written values are counted only once all are parsed, so a bad number is reported before
        // a transfer that is too long.
        if (values.size() > room) {
            return Prepared::Usage("the transfer runs past sub-address 0xff");
        }
    }
    // Names the command in failure messages, for example "i2c read 0x80". Built here because the
    // action word is not kept for the closures otherwise.
    const std::string operation =
        "i2c " + action + " " + FormatByte(static_cast<std::uint8_t>(subaddress));
    Prepared prepared;
    if (read && !words) {
        prepared.run = [=](Session& s) {
            // The vector's size is the length of the request: ReadChipBytes is given no separate
            // count.
            std::vector<std::uint8_t> bytes(count);
            if (!ReadChipBytes(subaddress, bytes)) {
                return s.Fail(operation, TransferFailure(subaddress, static_cast<int>(count)));
            }
            return PrintValues(s, subaddress, bytes);
        };
    } else if (read) {
        prepared.run = [=](Session& s) {
            std::vector<std::uint16_t> raw(count);
            if (!ReadChipWords(subaddress, raw)) {
                return s.Fail(operation, TransferFailure(subaddress, static_cast<int>(count * 2)));
            }
            std::vector<std::uint16_t> shown;
            for (std::uint16_t v : raw) {
                // The transfer has the register at SUB in the low byte, the user sees it in the
                // high one: a raw 0x0a3c is shown as 0x3c0a.
                shown.push_back(SwapWordBytes(v));
            }
            return PrintValues(s, subaddress, shown);
        };
    } else if (!words) {
        // Each value was parsed with a limit of 0xff, so narrowing to a byte keeps it whole. The
        // closure holds both lists, the bytes to send and the values to report.
        std::vector<std::uint8_t> bytes(values.begin(), values.end());
        prepared.run = [=](Session& s) {
            if (!WriteChipBytes(subaddress, bytes)) {
                // Asked first, since a write that was never sent has a reason of its own, and an
                // explanation about acknowledges would mislead.
                const std::string unsent = UnsentChipWriteText();
                return s.Fail(operation,
                              !unsent.empty()
                                  ? unsent
                                  : TransferFailure(subaddress, static_cast<int>(bytes.size())));
            }
            return Written(s, subaddress, "bytes", values);
        };
    } else {
        std::vector<std::uint16_t> raw;
        for (std::uint64_t v : values) {
            // The same swap as for reading, in the other direction: a typed 0x3c0a is sent as
            // 0x0a3c, which puts 0x3c at SUB.
            raw.push_back(SwapWordBytes(static_cast<std::uint32_t>(v)));
        }
        prepared.run = [=](Session& s) {
            if (!WriteChipWords(subaddress, raw)) {
                return s.Fail(operation,
                              TransferFailure(subaddress, static_cast<int>(raw.size() * 2)));
            }
            return Written(s, subaddress, "words", values);
        };
    }
    return prepared;
}

// The two switches have opposite senses: 0x40 means power on and the switch closed, 0x02 means
// power off and the switch open.
constexpr char kPortHelp[] =
    "  read N          port N (0..3) as a byte\n"
    "  write N VALUE   VALUE (0..0xff) into port N\n"
    "\n"
    "Port 0 is the board's status and switches (bit 1 power, 0 = on; bit 6 I2C switch, 1 =\n"
    "closed), port 3 bits 6 and 7 the chip's address pins ADD0 and ADD1.\n";

Prepared PreparePort(const Invocation& in) {
    const ScannedArguments scanned = ScanArguments(in.args);
    if (!scanned.error.empty()) {
        return Prepared::Usage(scanned.error);
    }
    const std::vector<std::string>& w = scanned.words;
    // The empty test has to come first, because w[0] exists only after it.
    if (w.empty() || (w[0] != "read" && w[0] != "write")) {
        return Prepared::Usage("give an action: read N or write N VALUE");
    }
    const bool write = w[0] == "write";
    // The count includes the action word, and it must match exactly, so both missing and surplus
    // words are refused here. After this w[1] exists, and w[2] too for a write.
    if (w.size() != (write ? 3u : 2u)) {
        return Prepared::Usage(write ? "write takes N VALUE" : "read takes N");
    }
    const NumberArgument port = ParseNumberArgument("N", w[1], 3);
    if (!port.value) {
        return Prepared::Usage(port.error);
    }
    const int n = static_cast<int>(*port.value);
    Prepared prepared;
    if (!write) {
        prepared.run = [n](Session& s) {
            // An empty optional means no answer, which differs from a port that reads 0.
            const std::optional<std::uint8_t> value = ReadMicroPort(n);
            if (!value) {
                return s.Fail("port read " + std::to_string(n), "the board did not answer");
            }
            if (s.json()) {
                s.PrintJson({{"port", n}, {"value", *value}});
            } else {
                s.Print(FormatByte(*value));
            }
            return static_cast<int>(kExitDone);
        };
        // Returning here keeps a read from reaching w[2] below, which it does not have.
        return prepared;
    }
    const NumberArgument value = ParseNumberArgument("VALUE", w[2], 0xff);
    if (!value.value) {
        return Prepared::Usage(value.error);
    }
    // The limit of 0xff makes the cast exact. The byte goes out as typed, with no read of the port
    // beforehand, so the user has to give all eight bits and not just the one to change.
    prepared.run = [n, v = static_cast<std::uint8_t>(*value.value)](Session& s) {
        if (!WriteMicroPort(n, v)) {
            return s.Fail("port write " + std::to_string(n), "the board did not answer");
        }
        // A successful write is silent in text mode; only JSON repeats the port and the value.
        if (s.json()) {
            s.PrintJson({{"port", n}, {"value", v}});
        }
        return static_cast<int>(kExitDone);
    };
    return prepared;
}

const CommandRegistration kI2c{
    {"i2c",
     "read SUB [COUNT] | write SUB BYTE... | read-words SUB [COUNT] | write-words SUB WORD...",
     "raw transfers to the chip", kI2cHelp, &PrepareI2c}};
const CommandRegistration kPort{
    {"port", "read N | write N VALUE", "the board's ports 0..3", kPortHelp, &PreparePort}};

} // namespace
