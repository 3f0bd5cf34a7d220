// SPDX-License-Identifier: MIT
// Files the program writes (register sets, exports, EEPROM backups) replace what was there in one
// step: whole and new, or untouched.
#pragma once

#include <string>
#include <string_view>

// The mode of a file that did not exist before; a file replaced keeps its own.
enum class NewFileMode {
    Document, // 0666 less the umask, as any file the user makes
    Private,  // 0600: a copy of the board's memory
};

// Writes bytes to an unnamed file in the folder of the file path names (a symbolic link is
// followed to the file it names, which is made if only it is missing), syncs it and puts it in
// place of path. Where the file system has no unnamed files, a temporary named for this process is
// used instead, and those a killed process left beside path are removed first. Returns an empty
// string on success, else why not. A file the real user could not write in place (or one without
// any write permission) is refused, and a replaced file keeps its owner, group and mode; where the
// owner cannot be kept the old file is left as it was and the result says so.
std::string WriteFileAtomically(const std::string& path, std::string_view bytes,
                                NewFileMode mode = NewFileMode::Document);

// Removes the temporaries that writes of path left when their process died (kill -9 inside a
// write); a write does it too, a program that reads the file first calls it at start.
void RemoveStaleTemporaryFiles(const std::string& path);

// The checks WriteFileAtomically makes first (path names a file or nothing, its folder takes new
// files), for a caller that has a long read to make before it writes.
std::string CheckFileWritable(const std::string& path);

// The file path names once the symbolic links of its last part are followed (the kernel's limit
// of hops), as open() would reach it; path itself when it is no link, including a missing one.
// Empty, and problem set, on a loop or a link that cannot be read.
std::string FollowFileLinks(const std::string& path, std::string& problem);
