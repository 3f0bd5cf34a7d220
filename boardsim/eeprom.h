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

// The file a path names once symbolic links are followed, so that saving replaces the link's
// target and the link stays. A missing file (or a link to one) names where the file will be
// made. Empty, with `problem` set, when the links do not end.
std::string resolveEepromFile(const std::string& path, std::string& problem);

// Loads `path` into `bytes`. A missing file leaves the erased contents (all 0xFF) and succeeds:
// the file is made at the first save. Anything but a regular file is refused without waiting
// (opening a FIFO would block), as is a file of any other size than the EEPROM's or one that
// cannot be read; `problem` is then set and `bytes` is unchanged.
bool loadEepromFile(const std::string& path, EepromBytes& bytes, std::string& problem);

// Whether `path` is to be kept as it is: the file has no write permission for anyone (read-only
// for root too: its owner made it so), we may not write it, or its folder takes no new file (a
// save replaces the file). A folder that does not exist yet is not read-only: the save reports it.
bool eepromFileReadOnly(const std::string& path);

// Removes the temporary files a save of an earlier version killed half-way left beside `path`
// (".<name>.XXXXXX"); the atomic writer removes its own.
void removeStaleTemporaries(const std::string& path);

// Replaces `path` atomically with the program's atomic writer (model/atomic_file.h): a crash
// leaves either the old or the new contents, never a mix, and the file keeps the old one's
// permissions and owner; a new one is private (0600).
bool saveEepromFile(const std::string& path, const EepromBytes& bytes, std::string& problem);

// Calls `save` once writes have been idle for `idle`, and at the latest `limit` after the first
// write not yet saved: a firmware download is 65,536 single-byte writes, and rewriting the file
// after each would make it crawl, while a steady trickle of writes must still reach the file.
class EepromFlusher {
public:
    EepromFlusher(std::chrono::milliseconds idle, std::chrono::milliseconds limit,
                  std::function<void()> save);
    ~EepromFlusher();
    EepromFlusher(const EepromFlusher&) = delete;
    EepromFlusher& operator=(const EepromFlusher&) = delete;

    void touch();
    void stop(); // no save of its own: the owner saves once more after stopping

private:
    void run();

    std::chrono::milliseconds m_idle;
    std::chrono::milliseconds m_limit;
    std::function<void()> m_save;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_pending = false;
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_firstTouch; // first write not yet taken by a save
    std::chrono::steady_clock::time_point m_lastTouch;
    std::thread m_thread;
};

} // namespace boardsim
