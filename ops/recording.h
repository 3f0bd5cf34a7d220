// SPDX-License-Identifier: MIT
// The board changes the program makes, written down as they are made as a Python script of the
// `clockbench` module: one comment naming the page or dialog, then the call (or the few calls)
// whose requests are the ones the page sent. The script runs as it is (`python3 FILE`) or
// under pytest with the plugin's simulated board.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

class ScriptRecorder {
public:
    ScriptRecorder() = default;
    ~ScriptRecorder();
    ScriptRecorder(const ScriptRecorder&) = delete;
    ScriptRecorder& operator=(const ScriptRecorder&) = delete;

    // Creates the file (mode 0644 less the umask) or empties the regular file there, and
    // writes the script's frame. A symbolic link, a FIFO, a device or a folder in its place is
    // refused; false with the reason in `error`.
    bool Start(const std::string& path, std::string& error);
    void Stop();
    bool active() const { return m_fd >= 0; }
    const std::string& path() const { return m_path; }

    // One user action, written at once. A write that fails stops the recording, tells the
    // failure handler and returns false; while not recording nothing happens.
    bool Record(std::string_view where, std::initializer_list<std::string> statements);

    // Told once, with a line for the user, when a write fails.
    void SetFailureHandler(std::function<void(const std::string& message)> handler) {
        m_onFailure = std::move(handler);
    }

private:
    bool WriteAtBody(const std::string& text);

    int m_fd = -1;
    std::string m_path;
    long long m_bodyEnd = 0; // where the next action goes, before the script's closing part
    std::function<void(const std::string&)> m_onFailure;
};

// The program's one recorder.
ScriptRecorder& ProgramRecorder();

// Python literals for the statements.
namespace pyliteral {
std::string Bytes(std::span<const std::uint8_t> bytes); // bytes.fromhex("00 23 ff")
std::string Hex(unsigned value);                        // 0x3c
std::string Str(std::string_view text);                 // "a\"b", escaped for Python (UTF-8)
// A file name as the file system has it: a string when it is UTF-8, else its bytes decoded as
// Python decodes file names (os.fsdecode(b"...")), so that any name reaches the same file.
std::string Path(std::string_view bytes);
inline std::string Bool(bool value) {
    return value ? "True" : "False";
}
} // namespace pyliteral
