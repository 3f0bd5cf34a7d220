// SPDX-License-Identifier: MIT
// The library prints its fixed lines about opening a device on standard output, where a front
// end without a window writes its results (a table, a JSON document, a script's own output).
#pragma once

// From now on those lines are dropped, or sent to stderr with `toStderr`, through the library's
// log handler: no descriptor is redirected, so what other threads print meanwhile is kept.
void QuietLibraryOpens(bool toStderr = false);
