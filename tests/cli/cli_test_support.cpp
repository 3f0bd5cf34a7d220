// SPDX-License-Identifier: MIT
#include "tests/cli/cli_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace clitest {

// Writes the text to a temporary file and takes the exit status of python3's json.tool as the
// verdict; false also when the file cannot be created.
bool IsJson(const std::string& text) {
    char path[] = "/tmp/cli-json-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return false;
    }
    close(fd);
    std::ofstream(path, std::ios::binary) << text;
    const std::string command = "python3 -m json.tool " + std::string(path) + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    unlink(path);
    return status == 0;
}

} // namespace clitest
