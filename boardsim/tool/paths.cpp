// SPDX-License-Identifier: MIT
#include "boardsim/tool/paths.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace boardsim::tool {

namespace {
// An unset variable and an empty one both come back as "", so callers fall through to their next
// default in either case.
std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string homeDirectory() {
    std::string home = environment("HOME");
    if (!home.empty()) {
        return home;
    }
    // With no usable HOME, the password database entry of the real user ID decides, and "/" stands
    // in when it has none.
    const passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "/";
}
} // namespace

std::string deviceDirectory() {
    std::string dir = environment("PYXALINK_DEVICE_DIR");
    if (!dir.empty()) {
        return dir;
    }
    std::string runtime = environment("XDG_RUNTIME_DIR");
    if (!runtime.empty()) {
        return runtime + "/pyxalink";
    }
    return "/tmp/pyxalink-" + std::to_string(::getuid());
}

std::string defaultEepromFile() {
    std::string state = environment("XDG_STATE_HOME");
    if (state.empty()) {
        state = homeDirectory() + "/.local/state";
    }
    return state + "/clockbench/eeprom.bin";
}

bool makeParentFolders(const std::string& file) {
    auto slash = file.rfind('/');
    // A bare name or a file directly under "/" has no folder to make.
    if (slash == std::string::npos || slash == 0) {
        return true;
    }
    std::string folder = file.substr(0, slash);
    // Starting at 1 keeps a leading slash from giving an empty part: "/a/b/f" makes "/a", then
    // "/a/b".
    for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos == folder.size() || folder[pos] == '/') {
            std::string part = folder.substr(0, pos);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    // EEXIST also comes back for a plain file, so the finished path must prove to be a directory.
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace boardsim::tool
