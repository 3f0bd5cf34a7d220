// SPDX-License-Identifier: MIT
// What the binding throws in C++, often with the GIL released, and turns into the module's
// Python exceptions (clockbench/_errors.py) once the GIL is held again.
#pragma once

#include <pybind11/pybind11.h>
#include <pyxalink/pyxalink.h>

#include <cstddef>
#include <string>

namespace cbpy {

// A request of the board failed: BoardError(operation, where), where followed by what the
// bridge said ("no acknowledge").
struct BoardFailure {
    std::string operation;           // "set", "slot store cfg1", "eeprom download"
    std::string where;               // where the operation stopped
    int error = Pyxa_GetLastError(); // of the failed request; made where it failed
};
// No board there: NoBoard.
struct NoBoardFailure : BoardFailure {};
// The board is open in another process: BoardInUse.
struct InUseFailure : BoardFailure {};

// The EEPROM differs from an image at address: VerifyFailed.
struct VerifyFailure {
    std::string operation;
    std::size_t address;
};

// A field name not in the table: UnknownField (a ValueError); nothing was sent.
struct UnknownFieldFailure {
    std::string name;
    std::string closest;
};

// A download stopped by a Python exception raised while it ran (Ctrl-C, or the progress
// callback's own). The EEPROM window was closed; `error` is re-raised, a KeyboardInterrupt as
// one that says how many bytes were written.
struct DownloadStopped {
    pybind11::error_already_set error;
    std::size_t written;
    std::size_t size;                   // the image's bytes
    std::size_t progressTotal;          // the total of the progress calls (every pass)
    std::size_t stoppedAt;              // the address it stopped at
    const char* pass;                   // "reading", "writing" or "verifying"
    const char* operation = "download"; // or "eeprom write", which stops the same way
};

// Registers the translators; the classes come from clockbench._errors.
void RegisterErrors(pybind11::module_& m);

} // namespace cbpy
