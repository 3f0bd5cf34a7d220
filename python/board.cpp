// SPDX-License-Identifier: MIT
#include "python/board.h"

#include "ops/board_link.h"
#include "ops/chip_transfers.h"
#include "ops/library_output.h"
#include "python/errors.h"

#include <pyxalink/pyxalink.h>

#include <pthread.h>
#include <unistd.h>

#include <cstring>

namespace cbpy {

namespace {

// The one open board of the process, if any.
const Board* g_openBoard = nullptr;

// Replaced in a forked child: a thread of the parent may have held it, and that thread is not
// in the child to let go.
std::mutex* g_busMutex = new std::mutex;

void AfterForkInChild() {
    g_busMutex = new std::mutex; // the parent's copy is left as it is
    t_onBus = false;
    // The parent's board is not this process's: the child may open one of its own.
    g_openBoard = nullptr;
}

const bool g_forkHandled = ::pthread_atfork(nullptr, nullptr, AfterForkInChild) == 0;

} // namespace

std::mutex& BusMutex() {
    static_cast<void>(g_forkHandled);
    return *g_busMutex;
}

Board::Board(std::optional<std::string> device, int clockKHz) : m_requested(device.value_or("")) {
    if (clockKHz != 400 && clockKHz != 100) {
        throw pybind11::value_error("clock must be 400 or 100 (kHz)");
    }
    OnBus([&] {
        if (g_openBoard != nullptr) {
            throw BoardFailure{"open",
                               "a board is already open in this process (the library "
                               "holds one connection); close it first",
                               0};
        }
        const std::string named = m_requested.empty() ? "found" : "at " + m_requested;
        std::string holder;
        const ConnectResult connected = ConnectNamingHolder(m_requested, holder);
        const int error = Pyxa_GetLastError();
        switch (connected) {
        case ConnectResult::Addressed:
            break;
        case ConnectResult::InUse:
            throw InUseFailure{{"open", "the board " + named + " is in use by another program" +
                                            (holder.empty() ? "" : " (" + holder + ")")}};
        case ConnectResult::NoBridge:
            throw NoBoardFailure{{"open", NoBoardText(m_requested, error)}};
        case ConnectResult::NoAddressPins:
            throw BoardFailure{"open", "the board " + named +
                                           " did not answer the read of port 3 (the chip's "
                                           "address pins); closed again"};
        }
        m_open = true;
        m_pid = ::getpid();
        g_openBoard = this;
        char path[512] = {};
        if (Pyxa_GetDevicePath(path, sizeof path) == 0) {
            m_opened = path;
        }
        if (clockKHz == 100 && !ChooseBusClock(false)) {
            Pyxa_CloseUsbDevice();
            m_open = false;
            g_openBoard = nullptr;
            throw BoardFailure{"open", "choosing the 100 kHz clock: the read of port 3 failed"};
        }
    });
}

Board::~Board() {
    if (m_open) {
        // Collected without close(): the GIL is held here, and OnBus releases it while closing.
        // A destructor must not throw; a board collected on a thread that holds the bus (inside
        // a progress callback) stays open until the process ends.
        try {
            Close();
        } catch (const std::exception&) {
        }
    }
}

bool Board::Inherited() const {
    return m_open && m_pid != ::getpid();
}

void Board::Close() {
    OnBus([&] {
        if (!m_open) {
            return;
        }
        // In a forked child the library holds no device of the parent's; closing here would
        // close the child's own board, if it opened one.
        if (!Inherited()) {
            Pyxa_CloseUsbDevice();
        }
        m_open = false;
        if (g_openBoard == this) {
            g_openBoard = nullptr;
        }
    });
}

void Board::CheckOpen(const char* operation) const {
    if (Inherited()) {
        throw BoardFailure{operation,
                           "this board was opened by process " + std::to_string(m_pid) +
                               ", before a fork: a board belongs to the process that opened it "
                               "(open one in this process, or start processes with "
                               "multiprocessing's 'spawn' method)"};
    }
    if (!m_open) {
        throw pybind11::value_error(std::string(operation) + ": the board is closed");
    }
}

} // namespace cbpy
