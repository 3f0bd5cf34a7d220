// SPDX-License-Identifier: MIT
#include "boardsim/eeprom.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace boardsim {

namespace {

std::string describe(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool loadEepromFile(const std::string& path, EepromBytes& bytes, std::string& problem) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return true;
        }
        problem = describe("cannot open EEPROM file", path, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        problem = "EEPROM file " + path + " is not a regular file";
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) != kEepromSize) {
        ::close(fd);
        problem = "EEPROM file " + path + " holds " + std::to_string(st.st_size) +
                  " bytes instead of " + std::to_string(kEepromSize);
        return false;
    }
    EepromBytes loaded;
    std::size_t got = 0;
    while (got < loaded.size()) {
        ssize_t n = ::read(fd, loaded.data() + got, loaded.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            problem = n < 0 ? describe("cannot read EEPROM file", path, errno)
                            : "EEPROM file " + path + " ended early";
            ::close(fd);
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes = loaded;
    return true;
}

bool saveEepromFile(const std::string& path, const EepromBytes& bytes, std::string& problem) {
    std::string folder = folderOf(path);
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    std::string temp = folder + "/." + name + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        problem = describe("cannot save EEPROM file", path, errno);
        return false;
    }
    bool ok = writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        problem = describe("cannot save EEPROM file", path, error);
        return false;
    }
    // The rename itself is durable only once the folder is synced.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

EepromFlusher::EepromFlusher(std::chrono::milliseconds idle, std::function<void()> save)
    : m_idle(idle), m_save(std::move(save)), m_thread([this] { run(); }) {}

EepromFlusher::~EepromFlusher() {
    stop();
}

void EepromFlusher::touch() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastTouch = std::chrono::steady_clock::now();
    if (!m_pending) {
        m_pending = true;
        m_cv.notify_one();
    }
}

void EepromFlusher::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_cv.notify_one();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void EepromFlusher::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_pending || m_stopping; });
        if (m_stopping) {
            return;
        }
        // Wait until no write has come for the idle time.
        while (!m_stopping && std::chrono::steady_clock::now() < m_lastTouch + m_idle) {
            m_cv.wait_until(lock, m_lastTouch + m_idle);
        }
        if (m_stopping) {
            return;
        }
        m_pending = false;
        lock.unlock();
        m_save();
        lock.lock();
    }
}

} // namespace boardsim
