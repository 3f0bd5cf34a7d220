// SPDX-License-Identifier: MIT
#include "ops/library_output.h"

#include <pyxalink/pyxalink.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string_view>

namespace {

constexpr std::size_t kHeldLimit = std::size_t{64} * 1024;

// The handler runs on the thread of the open, so each thread holds the lines of its own opens:
// two boards opened at once by two threads never take or lose each other's lines.
thread_local std::string t_held;

void Hold(const char* text) {
    t_held += text;
    if (t_held.size() > kHeldLimit) {
        t_held.erase(0, t_held.size() - kHeldLimit / 2);
    }
}

} // namespace

void QuietLibraryOpens(bool toStderr) {
    if (toStderr) {
        Pyxa_SetLogHandler(
            [](const char* text, void*) {
                Hold(text);
                std::fputs(text, stderr);
            },
            nullptr);
    } else {
        Pyxa_SetLogHandler([](const char* text, void*) { Hold(text); }, nullptr);
    }
}

namespace {

// The lines held since the last call, which forgets them.
std::string TakeLibraryLines() {
    std::string lines;
    lines.swap(t_held);
    return lines;
}

std::string BoardHolder(const std::string& libraryLines) {
    constexpr std::string_view kHeldBy = " is held by process ";
    const std::size_t at = libraryLines.rfind(kHeldBy);
    if (at == std::string::npos) {
        return {};
    }
    std::size_t end = at + kHeldBy.size();
    std::string pid;
    while (end < libraryLines.size() && libraryLines[end] >= '0' && libraryLines[end] <= '9') {
        pid += libraryLines[end++];
    }
    if (pid.empty()) {
        return {};
    }
    if (pid == std::to_string(::getpid())) {
        return kHeldByThisProcess;
    }
    std::string name;
    std::getline(std::ifstream("/proc/" + pid + "/comm"), name);
    return "process " + pid + (name.empty() ? "" : " (" + name + ")");
}

} // namespace

ConnectResult ConnectNamingHolder(std::string_view device, std::string& holder, BoardState& board,
                                  int waitMs) {
    TakeLibraryLines();
    const ConnectResult result = ConnectBoard(device, board, waitMs);
    holder = BoardHolder(TakeLibraryLines());
    return result;
}
