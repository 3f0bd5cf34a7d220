// SPDX-License-Identifier: MIT
#include "python/board.h"

#include "ops/board_link.h"
#include "ops/chip_transfers.h"
#include "ops/library_output.h"
#include "python/errors.h"

#include <pyxalink/pyxalink.h>

#include <unistd.h>

#include <cstring>

namespace cbpy {

Board::Board(std::optional<std::string> device, int clockKHz, double waitSeconds)
    : m_requested(device.value_or("")), m_pid(::getpid()) {
    if (clockKHz != 400 && clockKHz != 100) {
        throw pybind11::value_error("clock must be 400 or 100 (kHz)");
    }
    if (!(waitSeconds >= 0) || waitSeconds > 86400) {
        throw pybind11::value_error("wait is in seconds, 0 to 86400");
    }
    // A connection of its own: a script may hold as many boards as there are.
    m_state.ownConnection = true;
    OnBus(*this, [&] {
        const std::string named = m_requested.empty() ? "found" : "at " + m_requested;
        std::string holder;
        const ConnectResult connected =
            ConnectNamingHolder(m_requested, holder, m_state, static_cast<int>(waitSeconds * 1000));
        const int error = BoardLastError(m_state);
        switch (connected) {
        case ConnectResult::Addressed:
            break;
        case ConnectResult::InUse:
            if (holder == kHeldByThisProcess) {
                throw InUseFailure{{"open", "the board " + named +
                                                " is already open in this "
                                                "process"}};
            }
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
        m_opened = BoardDevicePath(m_state);
        if (clockKHz == 100 && !ChooseBusClock(false, m_state)) {
            BoardClose(m_state);
            m_open = false;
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
        } catch (...) {
        }
    }
}

bool Board::Inherited() const {
    return m_open && m_pid != ::getpid();
}

void Board::Close() {
    if (Inherited()) {
        // In a forked child the library has let go of the parent's connection; its handle and
        // bus are the parent's and stay untouched.
        m_open = false;
        return;
    }
    OnBus(*this, [&] {
        if (!m_open) {
            return;
        }
        BoardClose(m_state);
        m_open = false;
    });
}

void Board::CheckOpen(const char* operation) const {
    CheckOwnProcess(operation);
    if (!m_open) {
        throw pybind11::value_error(std::string(operation) + ": the board is closed");
    }
}

void Board::CheckOwnProcess(const char* operation) const {
    if (m_pid != ::getpid()) {
        throw BoardFailure{operation,
                           "this board was opened by process " + std::to_string(m_pid) +
                               ", before a fork: a board belongs to the process that opened it "
                               "(open one in this process, or start processes with "
                               "multiprocessing's 'spawn' method)"};
    }
}

} // namespace cbpy
