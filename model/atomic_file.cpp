// SPDX-License-Identifier: MIT
#include "model/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

// ".<name>.cbtmp-<pid>-<random>": the process that made it is in its name, so a later write can
// tell a temporary whose writer died (kill -9) from one still being written.
std::string TemporaryPrefix(const std::string& base) {
    return "." + base + ".cbtmp-";
}

std::string TemporaryName(const std::string& base) {
    static std::mt19937 random{std::random_device{}()};
    return TemporaryPrefix(base) + std::to_string(::getpid()) + "-" +
           std::to_string(random() % 1000000000u);
}

bool WriterIsGone(std::string_view rest) {
    int pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (error != std::errc() || end == rest.data() || *end != '-' || pid <= 0)
        return false;
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

void RemoveStaleTemporaries(int dirFd, const std::string& base) {
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return;
    }
    const std::string prefix = TemporaryPrefix(base);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.substr(0, prefix.size()) == prefix && WriterIsGone(name.substr(prefix.size())))
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Gives the unnamed file fd the name `name` in the folder (fails with EEXIST when taken).
bool LinkUnnamed(int fd, int dirFd, const std::string& name) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, self, dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

class Folder {
public:
    explicit Folder(const std::string& dir)
        : m_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~Folder() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

struct Target {
    int dirFd;
    std::string base;
    bool replacing;
    mode_t mode;
};

// errno of the failure, 0 when done.
int WriteAndSync(int fd, const Target& target, std::string_view bytes) {
    // The umask may have taken bits the replaced file had.
    if (target.replacing && ::fchmod(fd, target.mode) != 0)
        return errno;
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0)
        return errno;
    return 0;
}

// Renames temp over the target; removes temp when that fails. errno, 0 when done.
int RenameIntoPlace(const Target& target, const std::string& temp) {
    if (::renameat(target.dirFd, temp.c_str(), target.dirFd, target.base.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(target.dirFd, temp.c_str(), 0);
        return error;
    }
    return 0;
}

// Through a file with no name until it is whole: nothing is left behind whenever the process
// dies. -1 when the file system (or a missing /proc) does not allow it, else errno or 0.
int WriteUnnamed(const Target& target, std::string_view bytes) {
    const int fd = ::openat(target.dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, target.mode);
    if (fd < 0)
        return -1;
    int result = WriteAndSync(fd, target, bytes);
    // A new file gets its name in one step; a replacement needs a name of its own first, for
    // the rename (the only step that replaces a name whole).
    if (result == 0 && !target.replacing && LinkUnnamed(fd, target.dirFd, target.base)) {
        ::close(fd);
        return 0;
    }
    std::string temp;
    if (result == 0) {
        if (!target.replacing && errno != EEXIST) {
            ::close(fd);
            return -1;
        }
        bool linked = false;
        for (int attempt = 0; !linked && attempt < 8; ++attempt) {
            temp = TemporaryName(target.base);
            linked = LinkUnnamed(fd, target.dirFd, temp);
            if (!linked && errno != EEXIST)
                break;
        }
        if (!linked) {
            ::close(fd);
            return -1;
        }
    }
    if (::close(fd) != 0 && result == 0)
        result = errno;
    if (result != 0) {
        if (!temp.empty())
            ::unlinkat(target.dirFd, temp.c_str(), 0);
        return result;
    }
    return RenameIntoPlace(target, temp);
}

// Through a temporary named for this process; errno or 0.
int WriteNamed(const Target& target, std::string_view bytes) {
    int fd = -1;
    std::string temp;
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        temp = TemporaryName(target.base);
        fd = ::openat(target.dirFd, temp.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, target.mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return errno;
    int result = WriteAndSync(fd, target, bytes);
    if (::close(fd) != 0 && result == 0)
        result = errno;
    if (result != 0) {
        ::unlinkat(target.dirFd, temp.c_str(), 0);
        return result;
    }
    return RenameIntoPlace(target, temp);
}

// The folder a path's file is made in, and the file's name there.
struct PathParts {
    std::string dir;
    std::string base;
    bool namesFile() const { return !base.empty() && base != "." && base != ".."; }
};

PathParts SplitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace

std::string CheckFileWritable(const std::string& path) {
    const PathParts parts = SplitPath(path);
    const std::string& dir = parts.dir;
    if (!parts.namesFile())
        return path + " names a folder, not a file";
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return path + " exists and is not a regular file";
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        return "cannot create a file in " + dir + ": " + std::strerror(errno);
    return {};
}

std::string WriteFileAtomically(const std::string& path, std::string_view bytes,
                                NewFileMode newMode) {
    const PathParts parts = SplitPath(path);
    const std::string& dir = parts.dir;
    const std::string& base = parts.base;
    if (!parts.namesFile())
        return path + " names a folder, not a file";
    struct stat st {};
    const bool replacing = ::stat(path.c_str(), &st) == 0;
    if (replacing && !S_ISREG(st.st_mode))
        return path + " exists and is not a regular file";
    const Folder folder(dir);
    if (folder.fd() < 0)
        return "cannot create a file in " + dir + ": " + std::strerror(errno);
    // A replaced file keeps its permissions (not set-ID bits, which a rewrite drops anyway).
    const Target target{folder.fd(), base, replacing,
                        replacing ? (st.st_mode & 01777)
                                  : (newMode == NewFileMode::Private ? 0600 : 0666)};
    RemoveStaleTemporaries(folder.fd(), base);
    int error = WriteUnnamed(target, bytes);
    if (error < 0)
        error = WriteNamed(target, bytes);
    if (error != 0)
        return "cannot write " + path + ": " + std::strerror(error);
    // The new name is durable only once the folder is synced.
    ::fsync(folder.fd());
    return {};
}
