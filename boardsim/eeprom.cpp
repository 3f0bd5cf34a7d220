// SPDX-License-Identifier: MIT
#include "boardsim/eeprom.h"
#include "model/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace boardsim {

namespace {

// Moves the EEPROM contents between memory and a file, and times the saves on a background thread.
// The file functions report failure through their result and a problem text. EepromFlusher knows
// nothing of files: touch() notes a write, and the thread calls the save callback once writes
// pause or the limit is reached.
std::string describe(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

// The result can be opened as a folder in each case: "rom.bin" gives ".", "/rom.bin" gives "/" and
// "/data/rom.bin" gives "/data".
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// mkostemp's suffix: six letters or digits.
bool isTemporarySuffix(std::string_view s) {
    return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
}

} // namespace

std::string resolveEepromFile(const std::string& path, std::string& problem) {
    std::string why;
    std::string file = FollowFileLinks(path, why);
    if (file.empty()) {
        problem = "EEPROM file " + path + ": " + why;
    }
    return file;
}

bool loadEepromFile(const std::string& path, EepromBytes& bytes, std::string& problem) {
    const std::string notRegular = "EEPROM file " + path + " is not a regular file";
    // Looked at before opening, so that no device or FIFO is ever opened; the open itself does
    // not wait either, in case the file is swapped meanwhile.
    struct stat st {};
    // A failed stat is not an error yet: the open below fails too and tells a missing file from
    // other causes.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        problem = notRegular;
        return false;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) {
            return true;
        }
        problem = describe("cannot open EEPROM file", path, errno);
        return false;
    }
    // Checks the descriptor itself, since the path may name another file by now.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        problem = notRegular;
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) != kEepromSize) {
        ::close(fd);
        problem = "EEPROM file " + path + " holds " + std::to_string(st.st_size) +
                  " bytes instead of " + std::to_string(kEepromSize);
        return false;
    }
    // Read into a local copy, so a failure half-way leaves the caller's bytes unchanged.
    EepromBytes loaded;
    std::size_t got = 0;
    // One read may return less than asked for, so the loop goes on until the array is full.
    while (got < loaded.size()) {
        ssize_t n = ::read(fd, loaded.data() + got, loaded.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // The message is built before close(), which could change errno.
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

bool eepromFileReadOnly(const std::string& path) {
    struct stat st {};
    // The mode bits are tested apart from the access check because root passes the latter even on
    // a 0444 file. AT_EACCESS asks for the effective user, the one that would do the writing.
    if (::stat(path.c_str(), &st) == 0 &&
        ((st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)) {
        return true;
    }
    std::string folder = folderOf(path);
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 && errno != ENOENT;
}

void removeStaleTemporaries(const std::string& path) {
    // The atomic writer's own ("<name>.cbtmp-<pid>-..."), then those of the board's earlier
    // saves (".<name>.XXXXXX"), which an older version may have left.
    RemoveStaleTemporaryFiles(path);
    DIR* dir = ::opendir(folderOf(path).c_str());
    if (!dir) {
        return;
    }
    // For "/data/rom.bin" the prefix is ".rom.bin.", so ".rom.bin.a1B2c3" matches and
    // ".rom.bin.backup1" does not, its suffix being seven characters long.
    const std::string prefix = "." + baseName(path) + ".";
    while (const dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name.substr(0, prefix.size()) != prefix ||
            !isTemporarySuffix(name.substr(std::min(prefix.size(), name.size())))) {
            continue;
        }
        struct stat st {};
        // Looks at the entry itself, so a symbolic link is skipped, as is a file owned by another
        // user.
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
            ::unlinkat(::dirfd(dir), e->d_name, 0);
        }
    }
    ::closedir(dir);
}

bool saveEepromFile(const std::string& path, const EepromBytes& bytes, std::string& problem) {
    // The program's atomic writer: the same way through links, the same keeping of the old
    // file's mode and owner.
    const std::string why = WriteFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
        NewFileMode::Private);
    if (!why.empty()) {
        problem = "cannot save EEPROM file: " + why;
        return false;
    }
    return true;
}

// The thread starts in the initializer list and uses the other members at once, so m_thread has to
// stay the last member declared in the class.
EepromFlusher::EepromFlusher(std::chrono::milliseconds idle, std::chrono::milliseconds limit,
                             std::function<void()> save)
    : m_idle(idle), m_limit(limit), m_save(std::move(save)), m_thread([this] { run(); }) {}

EepromFlusher::~EepromFlusher() {
    stop();
}

void EepromFlusher::touch() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastTouch = std::chrono::steady_clock::now();
    // Only the first write of a batch wakes the thread. Later ones just move m_lastTouch, which
    // run() reads when its current wait ends.
    if (!m_pending) {
        m_pending = true;
        m_firstTouch = m_lastTouch;
        m_cv.notify_one();
    }
}

void EepromFlusher::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so the thread cannot miss it between testing its condition and
        // going to sleep.
        m_stopping = true;
    }
    m_cv.notify_one();
    // A second call, such as the destructor's after an explicit stop(), finds nothing to join. The
    // save callback must not call stop(), as a thread cannot join itself.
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
        // Wait until no write has come for the idle time, but never past the limit.
        for (;;) {
            // With idle 200 ms, limit 1000 ms and a write every 100 ms from 0, the write at 900
            // would move the idle deadline to 1100, but the limit holds it at 1000.
            auto due = std::min(m_lastTouch + m_idle, m_firstTouch + m_limit);
            if (m_stopping || std::chrono::steady_clock::now() >= due) {
                break;
            }
            m_cv.wait_until(lock, due);
        }
        if (m_stopping) {
            return;
        }
        // Cleared before the save, so a write arriving during it starts a new batch with its own
        // limit and gets another save.
        m_pending = false;
        // Released so that touch() does not wait for the save to finish.
        lock.unlock();
        m_save();
        lock.lock();
    }
}

} // namespace boardsim
