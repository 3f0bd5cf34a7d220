// SPDX-License-Identifier: MIT
// The library prints its fixed lines about opening a device on standard output, where a front
// end without a window writes its results (a table, a JSON document, a script's own output).
#pragma once

#include <string>

// While one of these lives those lines are held back, or sent to stderr with `toStderr`.
class QuietLibrary {
public:
    explicit QuietLibrary(bool toStderr = false);
    ~QuietLibrary();
    QuietLibrary(const QuietLibrary&) = delete;
    QuietLibrary& operator=(const QuietLibrary&) = delete;

    // The lines held back so far (none when they went to stderr).
    std::string Held() const;

private:
    int m_saved = -1;
    int m_held = -1;
};

// "process 1234 (clockbench-cli)" when the library's lines name the process that holds a
// board in use ("<path> is held by process 1234"); empty when they do not.
std::string BoardHolder(const std::string& libraryLines);
