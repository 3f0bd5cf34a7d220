// SPDX-License-Identifier: MIT
#include "ops/library_output.h"

#include <pyxalink/pyxalink.h>

#include <cstdio>

void QuietLibraryOpens(bool toStderr) {
    if (toStderr) {
        Pyxa_SetLogHandler([](const char* text, void*) { std::fputs(text, stderr); }, nullptr);
    } else {
        Pyxa_SetLogHandler([](const char*, void*) {}, nullptr);
    }
}
