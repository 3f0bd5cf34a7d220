// SPDX-License-Identifier: MIT
// The board as Python sees it: one open connection of the library, and the operations of the ops
// layer on it. Nothing here makes a request of its own; each method is one ops call (or the
// model's whole-image read), so a script sends what the pages and the command line send.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace cbpy {

// The library holds one connection per process and the addressing globals beside it: every use
// is made under this lock, taken with the GIL released (a thread waiting for the bus must not
// hold the interpreter).
std::mutex& BusMutex();

// Set while this thread holds the bus: a progress callback runs then.
inline thread_local bool t_onBus = false;

// Runs f with the GIL released and the bus locked.
template <class F> auto OnBus(F&& f) {
    if (t_onBus) {
        // A board call from a progress callback would wait for the bus its own thread holds.
        throw std::runtime_error("the board cannot be used from a progress callback: its "
                                 "operation is still running");
    }
    pybind11::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(BusMutex());
    struct Holding {
        Holding() { t_onBus = true; }
        ~Holding() { t_onBus = false; }
    } holding;
    return std::forward<F>(f)();
}

class Board {
public:
    // Opens the device (empty = the first board that opens) and addresses the chip as the
    // program's start-up does; clock 400 or 100 kHz for the chip's transfers.
    Board(std::optional<std::string> device, int clockKHz);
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

private:
    // A board object a forked child inherited: the connection is the parent's, and the library
    // in the child has let go of it.
    bool Inherited() const;

    std::string m_requested;
    std::string m_opened;
    bool m_open = false;
    int m_pid = 0; // the process that opened it
};

} // namespace cbpy
