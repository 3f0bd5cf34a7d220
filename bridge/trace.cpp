// SPDX-License-Identifier: MIT
#include "bridge/trace.h"

#include <cstdio>

namespace pyxa::trace {

void attempting(const char* path) noexcept {
    std::printf("Attempting to open %s\n", path);
}

void failedToOpen(const char* path) noexcept {
    std::printf("FAILED to open %s\n", path);
}

void noDeviceOpened(const char* path, int error) noexcept {
    std::printf("Failed to open (%s) = %d", path, error);
}

void deviceName(const char* path) noexcept {
    std::printf("DeviceName = (%s)\n", path);
}

} // namespace pyxa::trace
