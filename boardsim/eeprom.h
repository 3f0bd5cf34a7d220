// SPDX-License-Identifier: MIT
// The board's serial EEPROM: 64 KiB on board power, optionally kept in a file between runs.
#pragma once

#include "boardsim/protocol.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace boardsim {

using EepromBytes = std::array<std::uint8_t, kEepromSize>;

class Eeprom {
public:
    Eeprom() { m_bytes.fill(0xFF); }

    std::uint8_t read(std::uint16_t address) const { return m_bytes[address]; }
    void write(std::uint16_t address, std::uint8_t value) {
        m_bytes[address] = value;
        ++m_generation;
    }
    // Counts the writes, so a save knows whether it is still current.
    std::uint64_t generation() const { return m_generation; }
    const EepromBytes& bytes() const { return m_bytes; }
    EepromBytes& bytes() { return m_bytes; }

private:
    EepromBytes m_bytes;
    std::uint64_t m_generation = 0;
};

// Loads `path` into `bytes`. A missing file leaves the erased contents (all 0xFF) and succeeds:
// the file is made at the first save. A file of any other size than the EEPROM's, or one that
// cannot be read, fails with `problem` set; `bytes` is then unchanged.
bool loadEepromFile(const std::string& path, EepromBytes& bytes, std::string& problem);

// Replaces `path` atomically: a temporary file in the same folder, written, synced and renamed
// over the old one, so a crash leaves either the old or the new contents, never a mix.
bool saveEepromFile(const std::string& path, const EepromBytes& bytes, std::string& problem);

// Calls `save` once writes have been idle for `idle`: a firmware download is 65,536 single-byte
// writes, and rewriting the file after each would make it crawl.
class EepromFlusher {
public:
    EepromFlusher(std::chrono::milliseconds idle, std::function<void()> save);
    ~EepromFlusher();
    EepromFlusher(const EepromFlusher&) = delete;
    EepromFlusher& operator=(const EepromFlusher&) = delete;

    void touch();
    void stop(); // no save of its own: the owner saves once more after stopping

private:
    void run();

    std::chrono::milliseconds m_idle;
    std::function<void()> m_save;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_pending = false;
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_lastTouch;
    std::thread m_thread;
};

} // namespace boardsim
