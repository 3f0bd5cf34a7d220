// SPDX-License-Identifier: MIT
// The board as Python sees it: one open connection of the library, and the operations of the ops
// layer on it. Nothing here makes a request of its own; each method is one ops call (or the
// model's whole-image read), so a script sends what the pages and the command line send.
#pragma once

#include "model/board_state.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace cbpy {

// Set while this thread holds a board's bus: a progress callback runs then.
inline thread_local bool t_onBus = false;

// Runs f with the GIL released, for what needs no board (the device list).
template <class F> auto OffBus(F&& f) {
    pybind11::gil_scoped_release nogil;
    return std::forward<F>(f)();
}

class Board;
template <class F> auto OnBus(const Board& board, F&& f);

class Board {
public:
    // Opens the device (empty = the first board that opens) and addresses the chip as the
    // program's start-up does; clock 400 or 100 kHz for the chip's transfers.
    // waitSeconds > 0: a board another program holds is waited for that long.
    Board(std::optional<std::string> device, int clockKHz, double waitSeconds = 0);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    void Close();
    bool closed() const { return !m_open; }
    // The device that opened, as devices() lists it.
    const std::string& device() const { return m_opened; }
    // The device asked for; empty: the first that opens, as the reconnects try too.
    const std::string& requested() const { return m_requested; }

    // Throws unless this board is open in this process; called on the bus.
    void CheckOpen(const char* operation) const;
    // Throws when the board was opened by another process (before a fork).
    void CheckOwnProcess(const char* operation) const;

    // The board's state and connection, used on its bus only.
    BoardState& state() const { return m_state; }
    // Every use of the board's state and connection is made under this lock, taken with the GIL
    // released (a thread waiting for the bus must not hold the interpreter). Boards have one each,
    // so threads on different boards run side by side.
    std::mutex& bus() const { return m_bus; }

private:
    // A board object a forked child inherited: the connection is the parent's, and the library
    // in the child has let go of it.
    bool Inherited() const;

    mutable BoardState m_state;
    mutable std::mutex m_bus;
    std::string m_requested;
    std::string m_opened;
    bool m_open = false;
    int m_pid = 0; // the process that opened it
};

// Runs f on the board: the GIL released and its bus locked; f passes board.state() to the
// operations it makes.
template <class F> auto OnBus(const Board& board, F&& f) {
    if (t_onBus) {
        // A board call from a progress callback would wait for the bus its own thread holds.
        throw std::runtime_error("the board cannot be used from a progress callback: its "
                                 "operation is still running");
    }
    // Before the lock: a thread of the parent may have held it at the fork, and is not here.
    board.CheckOwnProcess("board");
    pybind11::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(board.bus());
    struct Holding {
        Holding() { t_onBus = true; }
        ~Holding() { t_onBus = false; }
    } holding;
    return std::forward<F>(f)();
}

} // namespace cbpy
