// SPDX-License-Identifier: MIT
#include "ops/recording.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes a Python script that can be run after each recorded action, and formats the Python
// literals for its statements. Start opens and checks the file, empties it and writes the head;
// Record turns one action into text and passes it to WriteAtBody, which replaces the old closing
// part with the action and a fresh closing part. A non-negative m_fd marks a running recording,
// and m_bodyEnd is the offset at which the closing part begins.
constexpr char kHead[] =
    "#!/usr/bin/env python3\n"
    "# Recorded by clockbench: what the program did to the board, in the order it did it.\n"
    "# Run it against a board that starts as the recorded one did: `python3 FILE`, or under\n"
    "# pytest with the plugin's simulated board: `pytest -p clockbench.pytest_plugin FILE`.\n"
    "import os\n"
    "\n"
    "import clockbench\n"
    "\n"
    "\n"
    "def replay(board):\n";

// Rewritten after every action, so that the file runs whenever it is read.
constexpr char kTail[] = "    return\n"
                         "\n"
                         "\n"
                         "def test_replay(sim_board):\n"
                         "    with clockbench.open() as board:\n"
                         "        replay(board)\n"
                         "\n"
                         "\n"
                         "if __name__ == \"__main__\":\n"
                         "    with clockbench.open() as board:\n"
                         "        replay(board)\n";

std::string Reason(int error) {
    return std::strerror(error);
}

// The lead byte tells how many continuation bytes must follow: 0xE2 >> 4 is 14, so two more are
// needed, each with 10 as its top two bits.
bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const int more = c < 0x80         ? 0
                         : (c >> 5) == 6  ? 1
                         : (c >> 4) == 14 ? 2
                         : (c >> 3) == 30 ? 3
                                          : -1;
        // Also refuses a sequence cut off by the end of the text, which keeps the loop below
        // within bounds.
        if (more < 0 || text.size() - i <= static_cast<std::size_t>(more)) {
            return false;
        }
        for (int k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) >> 6) != 2) {
                return false;
            }
        }
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

// A comment line stays one line whatever the name holds, and the file stays UTF-8 (Python
// refuses a source that is not).
std::string CommentText(std::string_view text) {
    // Judged for the whole text: one malformed sequence turns every byte from 0x80 up into '?'.
    const bool utf8 = IsUtf8(text);
    std::string out;
    for (char c : text) {
        const bool high = static_cast<unsigned char>(c) >= 0x80;
        out += (c == '\n' || c == '\r') ? ' ' : (high && !utf8) ? '?' : c;
    }
    return out;
}

} // namespace

ScriptRecorder::~ScriptRecorder() {
    Stop();
}

bool ScriptRecorder::Start(const std::string& path, std::string& error) {
    // A running recording ends here even if the new file is then refused.
    Stop();
    // No following a link planted at the name, and no waiting on a FIFO for a reader.
    const int fd = ::open(
        path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        // A FIFO nobody reads answers ENXIO to a write-only open that does not wait.
        error = errno == ELOOP   ? "it is a symbolic link"
                : errno == ENXIO ? "it is not a regular file"
                                 : Reason(errno);
        return false;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the file checked is the file written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "it is not a regular file";
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Emptying waits until the type is known, so a refused file keeps its contents; this is why
    // the open has no O_TRUNC.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::ftruncate(fd, 0) != 0) {
        error = Reason(errno);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    // Zero also tells WriteAtBody that there is no earlier closing part to put back.
    m_bodyEnd = 0;
    if (!WriteAtBody(kHead)) {
        // Taken before Stop, whose close may change errno.
        error = Reason(errno);
        Stop();
        return false;
    }
    return true;
}

void ScriptRecorder::Stop() {
    if (m_fd >= 0) {
        ::close(m_fd);
        // Makes a second Stop, such as the destructor's, harmless: the number may belong to
        // another file by then.
        m_fd = -1;
    }
}

bool ScriptRecorder::Record(std::string_view where, std::initializer_list<std::string> statements) {
    // Success, so that callers can record without asking active() first.
    if (!active()) {
        return true;
    }
    std::string text = "    # " + CommentText(where) + "\n";
    for (const std::string& s : statements) {
        text += "    " + s + "\n";
    }
    if (WriteAtBody(text)) {
        return true;
    }
    const std::string message =
        "Recording stopped: writing " + m_path + " failed (" + Reason(errno) + ").";
    // Comes after the message, which needs errno, and before the handler, which thus finds
    // active() false.
    Stop();
    if (m_onFailure) {
        m_onFailure(message);
    }
    return false;
}

namespace {

// pwrite may take only part of the text, so this continues from the bytes done. On false, errno
// holds the reason, and part of the text may already be in the file.
bool WriteAll(int fd, const std::string& text, long long offset) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done,
                                   static_cast<off_t>(offset + static_cast<long long>(done)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                // A return of 0 sets no errno, yet the callers report one.
                errno = ENOSPC;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// The action and then the closing part again, in one write at the end of the body: a crash
// between two actions leaves a script that runs. A write that fails part-way (a full disk)
// has the closing part put back where it was, so the file stays the script it was before.
bool ScriptRecorder::WriteAtBody(const std::string& body) {
    if (WriteAll(m_fd, body + kTail, m_bodyEnd)) {
        // Grows by the action alone, so the next one overwrites the closing part. With the body
        // ending at 500, an action of 80 bytes goes in at 500 and the closing part moves to 580.
        m_bodyEnd += static_cast<long long>(body.size());
        return true;
    }
    // Putting the closing part back may change errno, and Record reports the first failure.
    const int error = errno;
    if (m_bodyEnd > 0 && WriteAll(m_fd, kTail, m_bodyEnd)) {
        // Cuts off what the failed write left beyond the restored closing part. The 1 is the
        // terminating null that sizeof counts and the file does not hold.
        [[maybe_unused]] const int ignored =
            ::ftruncate(m_fd, static_cast<off_t>(m_bodyEnd + sizeof kTail - 1));
    }
    errno = error;
    return false;
}

ScriptRecorder& ProgramRecorder() {
    static ScriptRecorder recorder;
    return recorder;
}

namespace pyliteral {

std::string Bytes(std::span<const std::uint8_t> bytes) {
    std::string hex;
    char two[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += (hex.empty() ? "" : " ") + std::string(two);
    }
    return "bytes.fromhex(\"" + hex + "\")";
}

// Two digits at least, more when needed: 5 gives 0x05 and 300 gives 0x12c.
std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

std::string Str(std::string_view text) {
    std::string out = "\"";
    char escaped[8];
    // As unsigned char, bytes from 0x80 up do not compare as negative, so UTF-8 text passes
    // through unescaped.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            // Python reads exactly two digits after \x, so a digit that follows in the text stays
            // separate.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Path(std::string_view bytes) {
    if (IsUtf8(bytes)) {
        return Str(bytes);
    }
    std::string out = "os.fsdecode(b\"";
    char escaped[8];
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            // A bytes literal may hold only ASCII, so unlike Str this escapes everything from 0x7f
            // up: the byte 0xE9 becomes \xe9.
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\")";
}

} // namespace pyliteral
