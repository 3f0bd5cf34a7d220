// SPDX-License-Identifier: MIT
// The library's diagnostic lines on standard output, in their fixed texts.
#pragma once

namespace pyxa::trace {

void attempting(const char* path) noexcept;
void failedToOpen(const char* path) noexcept;
void noDeviceOpened(const char* path, int error) noexcept;
void deviceName(const char* path) noexcept;

} // namespace pyxa::trace
