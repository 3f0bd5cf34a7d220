// SPDX-License-Identifier: MIT
#include "boardsim/tool/console.h"
#include "model/printable_text.h"

#include "boardsim/pll.h"

#include <charconv>
#include <cstdio>
#include <sstream>
#include <vector>

namespace boardsim::tool {

namespace {

// Turns typed lines into calls on the board and prints what it reports. runConsoleLine splits a
// line into words, picks a command by its first word and argument count, and then acts on the
// Board or reads it through the show and dump helpers. traceLine stands apart: it formats one
// logged request for the trace. Nothing is kept here between calls, so what one command changes
// reaches the next only through the Board. This list is typed by hand and has to follow the
// branches of runConsoleLine.
constexpr const char* kHelp = "commands:\n"
                              "  help               this list\n"
                              "  plug               plug the board in (the socket listens)\n"
                              "  unplug             unplug the board (connections close)\n"
                              "  nack on|off        the chip stops or resumes acknowledging\n"
                              "  fail N             the N-th request from now fails\n"
                              "  regs               chip registers R0..R7\n"
                              "  ports              ports 0..3 as a read gives them\n"
                              "  eeprom ADDR [LEN]  LEN bytes (decimal, default 16) from hex ADDR\n"
                              "  fin [MHZ]          the input clock; fin 0 removes it\n"
                              "  unlock on|off      the PLL loses lock and stays out of it, or\n"
                              "                     locks again after the lock time\n"
                              "  outputs            the input, the VCO, the lock and the clock on\n"
                              "                     each output, as a frequency counter reads it\n"
                              "  quit               stop the board\n";

// Only the low byte is shown: 0x1A5 gives "A5". The mask also holds the text to two digits and the
// terminator, which fit the buffer.
std::string hex2(unsigned v) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

// Whole-word number; `base` 16 takes an optional 0x prefix.
bool parseNumber(const std::string& text, int base, unsigned long& value) {
    // The number must fill the whole text: "12x" stops short of the end and fails, and so do a
    // sign, an empty text and a value too large for unsigned long. A 0x prefix selects base 16
    // even when the caller passed 10, so "0x10" is 16 either way.
    std::string_view s = text;
    // More than two characters are required, so a bare "0x" keeps its prefix and fails at the 'x'.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    if (s.empty()) {
        return false;
    }
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    return ec == std::errc() && end == s.data() + s.size();
}

const char* statusName(Status s) {
    // There is no default case, so a compiler's switch warning can point out a Status added later.
    switch (s) {
    case Status::Ok:
        return "Ok";
    case Status::Nack:
        return "Nack";
    case Status::BadRequest:
        return "BadRequest";
    case Status::Busy:
        return "Busy";
    }
    return "?";
}

void dump(Board& board, unsigned long address, unsigned long length, std::ostream& out) {
    auto bytes = board.eeprom(static_cast<std::uint16_t>(address), length);
    // Rows follow the number of bytes the board returned, not the length asked for; the last row
    // may be short.
    for (std::size_t i = 0; i < bytes.size(); i += 16) {
        char head[8];
        // The label wraps at 16 bits: from FFF8 with 32 bytes the rows are headed FFF8: and 0008:.
        std::snprintf(head, sizeof head, "%04lX:", (address + i) & 0xFFFF);
        out << head;
        for (std::size_t j = i; j < bytes.size() && j < i + 16; ++j) {
            out << ' ' << hex2(bytes[j]);
        }
        out << '\n';
    }
}

void showInput(Board& board, std::ostream& out) {
    // Three states: no value means there is no clock model, zero means the input was removed, and
    // anything above zero is a frequency in hertz.
    const std::optional<std::int64_t> hz = board.inputClock();
    if (!hz) {
        out << "no input clock model (start with --fin MHZ or type fin MHZ): the PLL locks "
               "whenever it is enabled\n";
    } else if (*hz == 0) {
        out << "input clock removed\n";
    } else {
        out << "input clock " << megahertzText(*hz) << " MHz\n";
    }
}

void showOutputs(Board& board, std::ostream& out) {
    const std::optional<std::int64_t> hz = board.inputClock();
    // Unlike showInput, this prints "none" both for a missing clock model and for a removed input.
    out << "input " << (hz && *hz > 0 ? megahertzText(*hz) + " MHz" : std::string("none"));
    if (const std::optional<double> vco = board.vcoMhz()) {
        out << ", VCO " << megahertzText(*vco) << " MHz";
    }
    out << (board.pllLocked() ? ", PLL locked" : ", PLL unlocked") << '\n';
    const OutputClocks clocks = board.outputs();
    for (std::size_t i = 0; i < clocks.size(); ++i) {
        // An output without a frequency prints "off", but its source is still given in the
        // parentheses.
        out << 'Y' << i << ' '
            << (clocks[i].mhz ? megahertzText(*clocks[i].mhz) + " MHz" : std::string("off")) << " ("
            << clocks[i].source << ")\n";
    }
}

} // namespace

std::string traceLine(const LogEntry& e) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%02X value=%04X index=%04X length=%u -> %s", e.request.code,
                  e.request.value, e.request.index, e.request.length, statusName(e.status));
    // Copied out before the delay is formatted, because that reuses buf.
    std::string line = buf;
    for (auto b : e.reply) {
        line += ' ' + hex2(b);
    }
    // A request answered at once has no delay and gets no suffix. The count is in nanoseconds, so
    // 1,225,000 prints as (1.2250 ms).
    if (e.delay.count() > 0) {
        std::snprintf(buf, sizeof buf, " (%.4f ms)", static_cast<double>(e.delay.count()) / 1e6);
        line += buf;
    }
    return line;
}

bool runConsoleLine(Board& board, const std::string& line, std::ostream& out) {
    // Splitting on whitespace drops leading blanks and a carriage return before the line end.
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    if (words.empty()) {
        return true;
    }
    // Each branch checks the argument count before it reads words[1] or words[2], so the order
    // inside the conditions matters. A known command with the wrong arguments matches no branch
    // and ends in the "cannot do" answer; "quit now" therefore does not quit.
    const std::string& cmd = words[0];
    std::size_t args = words.size() - 1;
    unsigned long n = 0;
    // Stays 16 unless the eeprom command parses a second argument over it.
    unsigned long length = 16;
    if (cmd == "help" && args == 0) {
        out << kHelp;
    } else if (cmd == "quit" && args == 0) {
        return false;
    } else if (cmd == "plug" && args == 0) {
        board.plug();
        out << "plugged in\n";
    } else if (cmd == "unplug" && args == 0) {
        board.unplug();
        out << "unplugged\n";
    } else if (cmd == "nack" && args == 1 && (words[1] == "on" || words[1] == "off")) {
        board.setChipNack(words[1] == "on");
        out << "chip nack " << words[1] << '\n';
    } else if (cmd == "fail" && args == 1 && parseNumber(words[1], 10, n) && n >= 1 &&
               n <= 1'000'000'000) {
        // The upper bound checked above keeps n within an int, so the cast loses nothing.
        board.failRequest(static_cast<int>(n));
        out << "request " << n << " from now will fail\n";
    } else if (cmd == "regs" && args == 0) {
        auto r = board.registers();
        for (std::size_t i = 0; i < r.size(); ++i) {
            out << (i ? " " : "") << 'R' << i << '=' << hex2(r[i]);
        }
        out << "\nchip at " << hex2(board.chipAddress())
            << (board.powered() ? ", powered" : ", off")
            << (board.i2cClosed() ? ", I2C closed" : ", I2C open")
            << (board.pllLocked() ? ", PLL locked" : ", PLL unlocked") << '\n';
    } else if (cmd == "ports" && args == 0) {
        for (int p = 0; p < 4; ++p) {
            out << (p ? " " : "") << 'P' << p << '=' << hex2(board.port(p));
        }
        out << '\n';
    } else if (cmd == "eeprom" && (args == 1 || args == 2) && parseNumber(words[1], 16, n) &&
               n <= 0xFFFF &&
               (args == 1 ||
                (parseNumber(words[2], 10, length) && length >= 1 && length <= 65536))) {
        // Both numbers were filled in by parseNumber while the condition was evaluated. ADDR is
        // read as hex and LEN as decimal, so "eeprom 10 10" shows ten bytes from 0x10.
        dump(board, n, length, out);
    } else if (cmd == "fin" && args <= 1) {
        if (args == 1) {
            const std::optional<std::int64_t> hz = hertzFromMegahertzText(words[1]);
            if (!hz) {
                out << "fin wants a frequency in MHz, 0 to " << kMaxInputMhz
                    << ", at most six decimals\n";
                // The command itself was recognised, so a bad frequency gets its own message and
                // the console goes on.
                return true;
            }
            board.setInputClock(*hz);
        }
        // Reads the clock back from the board, so "fin" alone and "fin MHZ" end in the same
        // report.
        showInput(board, out);
    } else if (cmd == "unlock" && args == 1 && (words[1] == "on" || words[1] == "off")) {
        board.setLockLoss(words[1] == "on");
        out << (words[1] == "on" ? "PLL out of lock until unlock off\n"
                                 : "PLL locks again after the lock time\n");
    } else if (cmd == "outputs" && args == 0) {
        showOutputs(board, out);
    } else {
        out << "cannot do \"" << PrintableText(line) << "\"; type help for the commands\n";
    }
    return true;
}

} // namespace boardsim::tool
