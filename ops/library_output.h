// SPDX-License-Identifier: MIT
// The library prints its fixed lines about opening a device on standard output, where a front
// end without a window writes its results (a table, a JSON document, a script's own output).
#pragma once

// While one of these lives those lines are dropped, or sent to stderr with `toStderr`.
class QuietLibrary {
public:
    explicit QuietLibrary(bool toStderr = false);
    ~QuietLibrary();
    QuietLibrary(const QuietLibrary&) = delete;
    QuietLibrary& operator=(const QuietLibrary&) = delete;

private:
    int m_saved = -1;
};
