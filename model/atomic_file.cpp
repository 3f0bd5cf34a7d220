// SPDX-License-Identifier: MIT
#include "model/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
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
    // One for each thread: the simulated boards of one process save on threads of their own.
    thread_local std::mt19937 random{std::random_device{}()};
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
    uid_t owner; // of the file replaced
    gid_t group;
};

// A replaced file's owner could not be given to the new one (WriteAndSync's result).
constexpr int kOwnerNotKept = -2;

// errno of the failure (or kOwnerNotKept), 0 when done.
int WriteAndSync(int fd, const Target& target, std::string_view bytes) {
    if (target.replacing) {
        // The rename would hand someone else's file to the writer: give it back, or leave the
        // old file as it is. Before the chmod, since a change of owner may clear mode bits.
        struct stat made {};
        if (::fstat(fd, &made) != 0)
            return errno;
        if ((made.st_uid != target.owner || made.st_gid != target.group) &&
            ::fchown(fd, target.owner, target.group) != 0)
            return kOwnerNotKept;
        // The umask may have taken bits the replaced file had.
        if (::fchmod(fd, target.mode) != 0)
            return errno;
    }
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

// What a write to `path` replaces or makes, once its links are followed and checked.
struct Destination {
    std::string file; // path, or the file its links name
    PathParts parts;
    bool replacing = false;
    struct stat st {};
};

// Empty when path may be written, else why not.
std::string Examine(const std::string& path, Destination& to) {
    std::string problem;
    to.file = FollowFileLinks(path, problem);
    if (!problem.empty())
        return problem;
    const std::string named = to.file == path ? path : path + " (a link to " + to.file + ")";
    to.parts = SplitPath(to.file);
    if (!to.parts.namesFile())
        return named + " names a folder, not a file";
    to.replacing = ::stat(to.file.c_str(), &to.st) == 0;
    if (!to.replacing)
        return {};
    if (!S_ISREG(to.st.st_mode))
        return named + " exists and is not a regular file";
    // A rename needs only the folder, so the file itself is asked: one its owner marked
    // read-only stays so even for root, and otherwise the real user must be able to write it.
    if ((to.st.st_mode & 0222) == 0)
        return "cannot write " + named + ": it is read-only";
    if (::faccessat(AT_FDCWD, to.file.c_str(), W_OK, 0) != 0)
        return "cannot write " + named + ": " + std::strerror(errno);
    return {};
}

} // namespace

std::string FollowFileLinks(const std::string& path, std::string& problem) {
    std::string current = path;
    // As many hops as the kernel allows an open.
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current; // the file itself, or nothing yet
        char target[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) {
            problem = "cannot follow the link " + current + ": " +
                      std::strerror(n < 0 ? errno : ENAMETOOLONG);
            return {};
        }
        const std::string next(target, static_cast<std::size_t>(n));
        current = next.front() == '/' ? next : SplitPath(current).dir + "/" + next;
    }
    problem = "cannot follow the link " + path + ": " + std::strerror(ELOOP);
    return {};
}

std::string CheckFileWritable(const std::string& path) {
    Destination to;
    if (std::string problem = Examine(path, to); !problem.empty())
        return problem;
    const std::string& dir = to.parts.dir;
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        return "cannot create a file in " + dir + ": " + std::strerror(errno);
    return {};
}

std::string WriteFileAtomically(const std::string& path, std::string_view bytes,
                                NewFileMode newMode) {
    Destination to;
    if (std::string problem = Examine(path, to); !problem.empty())
        return problem;
    const std::string& dir = to.parts.dir;
    const Folder folder(dir);
    if (folder.fd() < 0)
        return "cannot create a file in " + dir + ": " + std::strerror(errno);
    // A replaced file keeps its owner and permissions (not set-ID bits, which a rewrite drops
    // anyway).
    const Target target{folder.fd(),
                        to.parts.base,
                        to.replacing,
                        to.replacing ? (to.st.st_mode & 01777)
                                     : (newMode == NewFileMode::Private ? 0600 : 0666),
                        to.st.st_uid,
                        to.st.st_gid};
    RemoveStaleTemporaries(folder.fd(), target.base);
    int error = WriteUnnamed(target, bytes);
    if (error == -1)
        error = WriteNamed(target, bytes);
    if (error == kOwnerNotKept)
        return "cannot write " + to.file + " and keep its owner (user " +
               std::to_string(to.st.st_uid) + ", group " + std::to_string(to.st.st_gid) +
               "), so it is left as it was";
    if (error != 0)
        return "cannot write " + path + ": " + std::strerror(error);
    // The new name is durable only once the folder is synced.
    ::fsync(folder.fd());
    return {};
}

void RemoveStaleTemporaryFiles(const std::string& path) {
    const PathParts parts = SplitPath(path);
    const Folder folder(parts.dir);
    if (folder.fd() >= 0 && parts.namesFile())
        RemoveStaleTemporaries(folder.fd(), parts.base);
}
