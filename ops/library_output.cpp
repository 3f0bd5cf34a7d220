// SPDX-License-Identifier: MIT
#include "ops/library_output.h"

#include <pyxalink/pyxalink.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <string_view>

namespace {

// Collects the library's log text in a bounded buffer in memory and searches it for the process
// that holds a board. The log handler appends under a mutex; a connect empties the buffer, tries
// the open, then takes the new lines and looks for a holder in them. QuietLibraryOpens has to come
// first, since nothing else fills the buffer.
constexpr std::size_t kHeldLimit = 64 * 1024;

std::mutex g_heldMutex;
std::string g_held;

// Called with the library's lock held, from whichever thread opens.
void Hold(const char* text) {
    const std::lock_guard lock(g_heldMutex);
    g_held += text;
    if (g_held.size() > kHeldLimit) {
        // Keeps the newest 32 KiB, half the limit, so that a full buffer is not cut again on every
        // line.
        g_held.erase(0, g_held.size() - kHeldLimit / 2);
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
    const std::lock_guard lock(g_heldMutex);
    std::string lines;
    lines.swap(g_held);
    return lines;
}

std::string BoardHolder(const std::string& libraryLines) {
    constexpr std::string_view kHeldBy = " is held by process ";
    // The last match counts, as it is the most recent refusal.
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
    // If the process has already ended, the name stays empty and only its number is given.
    std::getline(std::ifstream("/proc/" + pid + "/comm"), name);
    return "process " + pid + (name.empty() ? "" : " (" + name + ")");
}

} // namespace

ConnectResult ConnectNamingHolder(std::string_view device, std::string& holder, BoardState& board,
                                  int waitMs) {
    // Lines from earlier opens could name an outdated holder.
    TakeLibraryLines();
    const ConnectResult result = ConnectBoard(device, board, waitMs);
    holder = BoardHolder(TakeLibraryLines());
    return result;
}
