// SPDX-License-Identifier: MIT
// Exports the program does not use, kept for callers built against them.
#include <pyxalink/pyxalink.h>

extern "C" {
int nPyxalink = 0;

int fnPyxalink(void) {
    return 42;
}
}

CPyxalink::CPyxalink() = default;

CPyxalink& CPyxalink::operator=(const CPyxalink&) = default;
