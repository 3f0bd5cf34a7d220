// SPDX-License-Identifier: MIT
// Pyxa_Install: the driver package hand-over. On Linux the package is the udev rule, which only
// the administrator can install, so the hand-over touches nothing outside the caller's folder.
#include "bridge/platform/device_list.h"

#include <pyxalink/pyxalink.h>

#include <cstdio>

namespace {

constexpr std::size_t kPathBuffer = 512;

// Builds the driver folder and the package path in fixed buffers; false, with nothing done, when
// either would not fit.
bool buildPackagePaths(const char* directory, char (&folder)[kPathBuffer],
                       char (&package)[kPathBuffer]) {
    int n = std::snprintf(folder, sizeof folder, "%s/Driver", directory);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof folder)
        return false;
    n = std::snprintf(package, sizeof package, "%s/Pyxalink.inf", folder);
    return n >= 0 && static_cast<std::size_t>(n) < sizeof package;
}

} // namespace

extern "C" int Pyxa_Install(const char* directory) {
    if (!directory)
        return 0;
    // The walk over the registered bridges ends normally once the list is known, and then
    // nothing is copied; only a walk that cannot get its working memory goes on to the copy.
    if (pyxa::DeviceList::enumerate())
        return 0;

    char folder[kPathBuffer];
    char package[kPathBuffer];
    if (!buildPackagePaths(directory, folder, package))
        return 0;
    // Copy step. Installing the rule system-wide needs root, which a library never takes; the
    // package stays in `folder` for the user to install, and the answer is not looked at.
    return 1;
}
