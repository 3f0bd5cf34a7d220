// SPDX-License-Identifier: MIT
// A second process for the exclusivity tests: opens a board through the library (the device
// given as argument, else the walk), reports "open <result> <last error>" on standard error,
// reads port 0 once when it opened, then holds the board until standard input ends.
// Standard output carries the library's trace lines.
#include <pyxalink/pyxalink.h>

#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    const int opened = Pyxa_OpenDevice(argc > 1 ? argv[1] : nullptr);
    const int error = Pyxa_GetLastError();
    unsigned char port = 0;
    const int read = opened == 0 ? Pyxa_ReadPort(0, &port) : 1;
    std::fflush(stdout);
    std::fprintf(stderr, "open %d %d read %d\n", opened, error, read);
    std::fflush(stderr);
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    if (opened == 0)
        Pyxa_CloseUsbDevice();
    return opened;
}
