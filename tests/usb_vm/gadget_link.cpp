// SPDX-License-Identifier: MIT
#include "tests/usb_vm/gadget_link.h"

#include "bridge/platform/usb_ids.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace usbvm {

namespace {

// Enumeration under an emulated CPU takes a while; a command answer does not.
constexpr int kStartTimeoutMs = 20000;
// This limits the wait for each line of an answer, not for the answer as a whole.
constexpr int kAnswerTimeoutMs = 10000;

// The whole text must be hex digits without a 0x prefix: "1d6b" gives 7531, while "12g" fails
// because the parse stops before the end.
bool parseHex(const std::string& text, unsigned long& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::optional<unsigned> readHexFile(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    unsigned long v = 0;
    if (!(in >> text) || !parseHex(text, v))
        return std::nullopt;
    return static_cast<unsigned>(v);
}

} // namespace

GadgetLink::~GadgetLink() {
    if (m_pid <= 0)
        return;
    // The result does not matter, since a gadget that has already gone is simply reaped below.
    // This must come before the pipes are closed.
    command("quit");
    ::close(m_toGadget);
    ::close(m_fromGadget);
    int status = 0;
    // The gadget gets 100 waits of 50 ms, about 5 seconds, to leave by itself. After that it is
    // killed, and the blocking waitpid collects it so that no zombie remains.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &status, 0);
}

// When the gadget starts but does not report ready, m_pid stays set, so the destructor still ends
// and reaps the process.
bool GadgetLink::start(const std::string& program, const std::vector<std::string>& arguments,
                       std::string& error) {
    int down[2], up[2];
    // Close-on-exec keeps the pipe ends themselves out of the gadget; the copies that dup2 makes
    // on stdin and stdout do not carry the flag and survive.
    if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // These pointers refer to the strings in args, which must not change or go away before execv.
    // All of it is built before the fork, so the child has only to redirect and execute.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    m_pid = ::fork();
    if (m_pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (m_pid == 0) {
        ::dup2(down[0], STDIN_FILENO);
        ::dup2(up[1], STDOUT_FILENO);
        ::execv(program.c_str(), argv.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process. The parent
        // notices the failed start as an end of file in readLine.
        _exit(127);
    }
    ::close(down[0]);
    ::close(up[1]);
    // With the parent's copy of up[1] closed, the gadget's exit shows up as an end of file instead
    // of a wait for the timeout.
    m_toGadget = down[1];
    m_fromGadget = up[0];

    std::string line;
    if (!readLine(line, kStartTimeoutMs) || line.rfind("ready", 0) != 0) {
        error = "the gadget did not come up" + (line.empty() ? std::string() : ": " + line);
        return false;
    }
    return true;
}

// Input is collected in m_buffer, and whatever follows the first newline stays there for the next
// call: "a\nok\n" arriving in one read gives "a" now and "ok" later. The deadline is fixed at the
// start, so a slow trickle of bytes does not extend it.
bool GadgetLink::readLine(std::string& line, int timeoutMs) {
    line.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (auto eol = m_buffer.find('\n'); eol != std::string::npos) {
            line = m_buffer.substr(0, eol);
            m_buffer.erase(0, eol + 1);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            return false;
        pollfd p{m_fromGadget, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        // After an interrupting signal the loop works out the remaining time afresh.
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char buf[4096];
        ssize_t n = ::read(m_fromGadget, buf, sizeof buf);
        // Zero means the gadget closed its end; an unfinished line is then not returned.
        if (n <= 0)
            return false;
        m_buffer.append(buf, static_cast<std::size_t>(n));
    }
}

// One command goes out as one line, so the text must hold no newline of its own. Lines that come
// back are gathered until "ok" ends them, or until one starting with "error" discards them and is
// kept in m_error. An empty list is thus a success without data.
std::optional<std::vector<std::string>> GadgetLink::command(const std::string& line) {
    m_error.clear();
    if (m_pid <= 0) {
        m_error = "no gadget";
        return std::nullopt;
    }
    const std::string text = line + "\n";
    if (::write(m_toGadget, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        m_error = "the gadget is gone";
        return std::nullopt;
    }
    std::vector<std::string> data;
    for (std::string answer;;) {
        if (!readLine(answer, kAnswerTimeoutMs)) {
            m_error = "no answer to \"" + line + "\"";
            return std::nullopt;
        }
        if (answer == "ok")
            return data;
        if (answer.rfind("error", 0) == 0) {
            m_error = answer;
            return std::nullopt;
        }
        data.push_back(answer);
    }
}

// Numbers are in hex, and any words after the status are reply bytes: "entry c0 1 0 2 0 ab cd" has
// value 1, index 0, length 2, status 0 and a reply of two bytes. One malformed line rejects the
// whole log.
std::optional<std::vector<LoggedRequest>> GadgetLink::log() {
    auto lines = command("log");
    if (!lines)
        return std::nullopt;
    std::vector<LoggedRequest> entries;
    for (const std::string& l : *lines) {
        std::istringstream in(l);
        std::string word, code, value, index, length, status;
        unsigned long c = 0, v = 0, i = 0, n = 0, s = 0;
        if (!(in >> word >> code >> value >> index >> length >> status) || word != "entry" ||
            !parseHex(code, c) || !parseHex(value, v) || !parseHex(index, i) ||
            !parseHex(length, n) || !parseHex(status, s))
            return std::nullopt;
        LoggedRequest e{static_cast<std::uint8_t>(c),  static_cast<std::uint16_t>(v),
                        static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(n),
                        static_cast<int>(s),           {}};
        for (std::string b; in >> b;) {
            unsigned long x = 0;
            if (!parseHex(b, x))
                return std::nullopt;
            e.reply.push_back(static_cast<std::uint8_t>(x));
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// The answer must be a single line. Its first word is skipped unchecked and the rest are hex
// bytes, so "x 0a ff" gives 10 and 255, and a lone word gives an empty vector.
std::optional<std::vector<std::uint8_t>> GadgetLink::bytes(const std::string& line) {
    auto lines = command(line);
    if (!lines || lines->size() != 1)
        return std::nullopt;
    std::istringstream in(lines->front());
    std::string head;
    in >> head;
    std::vector<std::uint8_t> out;
    for (std::string b; in >> b;) {
        unsigned long x = 0;
        if (!parseHex(b, x))
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(x));
    }
    return out;
}

std::optional<unsigned> GadgetLink::stalled() {
    auto lines = command("usb");
    if (!lines || lines->size() != 1)
        return std::nullopt;
    const std::string& l = lines->front();
    auto at = l.find("stalled=");
    if (at == std::string::npos)
        return std::nullopt;
    unsigned value = 0;
    // The offset 8 is the length of "stalled=". The number is decimal and ends at the first other
    // character, so "stalled=3 x" gives 3.
    auto [end, ec] = std::from_chars(l.data() + at + 8, l.data() + l.size(), value);
    if (ec != std::errc())
        return std::nullopt;
    return value;
}

bool bridgeOnBus() {
    const std::string root = "/sys/bus/usb/devices";
    DIR* d = ::opendir(root.c_str());
    if (!d)
        return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string dir = root + "/" + e->d_name;
        // Entries without these files yield nullopt, which compares unequal to the ID, so they are
        // passed over.
        if (readHexFile(dir + "/idVendor") == pyxa::kBridgeVendorId &&
            readHexFile(dir + "/idProduct") == pyxa::kBridgeProductId) {
            found = true;
            // Leaving the loop rather than the function lets closedir run.
            break;
        }
    }
    ::closedir(d);
    return found;
}

bool waitForBridge(bool present, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The bus is looked at before the clock, so even a timeout of 0 gets one check, and a state
    // already reached returns without sleeping.
    while (bridgeOnBus() != present) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace usbvm
