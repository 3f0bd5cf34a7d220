// SPDX-License-Identifier: MIT
#include "tools/usb_gadget/control.h"

#include "boardsim/protocol.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <sstream>
#include <vector>

namespace usbgadget {

namespace {

// Succeeds only when the whole text is one number in the given base: empty text, leftover
// characters ("1g" in base 16) and values that overflow are refused. std::from_chars takes no
// leading blanks, sign or "0x" here, so the commands expect bare digits.
bool parse(const std::string& text, int base, unsigned long& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// The range check comes before the narrowing cast, so "100" (256) is refused instead of becoming
// 0. On failure the caller's value is left as it was.
bool parseByte(const std::string& text, std::uint8_t& value) {
    unsigned long v = 0;
    if (!parse(text, 16, v) || v > 0xFF)
        return false;
    value = static_cast<std::uint8_t>(v);
    return true;
}

// Upper case, padded with zeros to at least the given digits; a larger value is not cut, so 0x1A2B
// with two digits still gives "1A2B". The buffer has room for the eight digits of a 32-bit value.
std::string hex(unsigned v, int digits) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

// Each byte brings its own leading blank, so an empty list gives the head alone, without a
// trailing blank.
std::string bytesLine(const char* head, const std::vector<std::uint8_t>& bytes) {
    std::string line = head;
    for (std::uint8_t b : bytes)
        line += ' ' + hex(b, 2);
    return line + '\n';
}

// Code, value, index and reply bytes are hexadecimal, but length and status are decimal. An empty
// log gives an empty string, and the caller's "ok" line then stands alone.
std::string logLines(const boardsim::Board& board) {
    std::string out;
    for (const boardsim::LogEntry& e : board.log()) {
        out += "entry " + hex(e.request.code, 2) + ' ' + hex(e.request.value, 4) + ' ' +
               hex(e.request.index, 4) + ' ' + std::to_string(e.request.length) + ' ' +
               std::to_string(static_cast<int>(e.status));
        for (std::uint8_t b : e.reply)
            out += ' ' + hex(b, 2);
        out += '\n';
    }
    return out;
}

} // namespace

// Arguments are checked in full before the board is touched, so "error bad arguments" means
// nothing changed. `quit` is only ever set to true here; the caller has to start it as false.
std::string runControlLine(boardsim::Board& board, const FfsGadget& gadget, const std::string& line,
                           bool& quit) {
    std::istringstream in(line);
    std::string command;
    std::vector<std::string> args;
    in >> command;
    for (std::string a; in >> a;)
        args.push_back(a);
    const std::string bad = "error bad arguments\n";
    unsigned long a = 0, b = 0;

    // A blank line still gets its closing "ok", so a program that waits for one answer per line
    // sent does not hang.
    if (command.empty())
        return "ok\n";
    if (command == "quit") {
        quit = true;
        return "ok\n";
    }
    if (command == "fail") {
        long k = 0;
        if (args.size() != 1)
            return bad;
        auto [end, ec] = std::from_chars(args[0].data(), args[0].data() + args[0].size(), k);
        if (ec != std::errc() || end != args[0].data() + args[0].size() || k > 1'000'000)
            return bad;
        board.failRequest(static_cast<int>(k));
        return "ok\n";
    }
    if (command == "nack") {
        if (args.size() != 1 || (args[0] != "on" && args[0] != "off"))
            return bad;
        board.setChipNack(args[0] == "on");
        return "ok\n";
    }
    if (command == "unplug" || command == "plug") {
        if (command == "plug")
            board.plug();
        else
            board.unplug();
        // The answer is read from the gadget, not from the board call: "plug" is ok only if the
        // gadget is bound by the time board.plug() has returned, "unplug" only if it is then
        // unbound.
        return gadget.bound() == (command == "plug") ? "ok\n" : "error the controller refused\n";
    }
    if (command == "clear") {
        board.clearLog();
        return "ok\n";
    }
    if (command == "log")
        return logLines(board) + "ok\n";
    if (command == "regs") {
        auto r = board.registers();
        return bytesLine("regs", {r.begin(), r.end()}) + "ok\n";
    }
    if (command == "setregs") {
        std::array<std::uint8_t, 8> r{};
        if (args.size() != r.size())
            return bad;
        // Parsed into a local array first, so a bad last byte leaves all eight registers
        // unchanged.
        for (std::size_t i = 0; i < r.size(); ++i)
            if (!parseByte(args[i], r[i]))
                return bad;
        board.setRegisters(r);
        return "ok\n";
    }
    if (command == "port") {
        if (args.size() != 1 || !parse(args[0], 16, a) || a >= boardsim::kPortCount)
            return bad;
        return bytesLine("port", {board.port(static_cast<int>(a))}) + "ok\n";
    }
    if (command == "setport") {
        std::uint8_t v = 0;
        if (args.size() != 2 || !parse(args[0], 16, a) || a >= boardsim::kPortCount ||
            !parseByte(args[1], v))
            return bad;
        board.setPortInputs(static_cast<int>(a), v);
        return "ok\n";
    }
    if (command == "eeprom") {
        // The two arguments differ in base: "eeprom 10 10" reads ten bytes from address 16. The
        // limit of 0xFFFF keeps the cast of the address below lossless.
        if (args.size() != 2 || !parse(args[0], 16, a) || a > 0xFFFF || !parse(args[1], 10, b) ||
            b > boardsim::kEepromSize)
            return bad;
        return bytesLine("eeprom", board.eeprom(static_cast<std::uint16_t>(a), b)) + "ok\n";
    }
    if (command == "seteeprom") {
        if (args.size() < 2 || !parse(args[0], 16, a) || a > 0xFFFF)
            return bad;
        // The first argument is the address, so args[i] lands in bytes[i - 1]; at least one data
        // byte is required.
        std::vector<std::uint8_t> bytes(args.size() - 1);
        for (std::size_t i = 1; i < args.size(); ++i)
            if (!parseByte(args[i], bytes[i - 1]))
                return bad;
        board.setEeprom(static_cast<std::uint16_t>(a), bytes);
        return "ok\n";
    }
    if (command == "mode")
        return bytesLine("mode", {board.mode()}) + "ok\n";
    if (command == "usb")
        return "usb bound=" + std::to_string(gadget.bound() ? 1 : 0) +
               " answered=" + std::to_string(gadget.answered()) +
               " stalled=" + std::to_string(gadget.stalled()) + " udc=" + gadget.udc() + "\nok\n";
    return "error unknown command " + command + "\n";
}

} // namespace usbgadget
