// SPDX-License-Identifier: MIT
// clockbench._clockbench: the board for Python scripts and tests. The package's __init__.py
// re-exports it; _clockbench.pyi beside it is the typed face editors read.
#include "ops/board_link.h"
#include "ops/library_output.h"
#include "ops/standard_streams.h"
#include "python/bindings.h"
#include "python/board.h"
#include "python/errors.h"

#include <pyxalink/pyxalink.h>

#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace cbpy {

namespace {

// Every device path the library would try, in its order: what `clockbench-cli list` prints.
std::vector<std::string> Devices() {
    std::optional<std::vector<std::string>> paths = OffBus([] { return ListDevicePaths(); });
    if (!paths) {
        throw BoardFailure{"devices", "the library could not list the devices"};
    }
    return std::move(*paths);
}

} // namespace

} // namespace cbpy

PYBIND11_MODULE(_clockbench, m) {
    using namespace cbpy;
    // A script started without them must not get the board's socket as its standard error.
    OpenClosedStandardStreams();
    m.doc() = "The Orvane evaluation board for Python: clockbench.open() gives a Board.";
    m.attr("__version__") = CLOCKBENCH_VERSION;
    RegisterErrors(m);
    // The library's opens would print fixed lines on standard output, which is a script's own (a
    // table, JSON, a CSV piped on): they are dropped, as clockbench-cli keeps them off its output.
    QuietLibraryOpens();

    m.def("devices", &Devices,
          "Every device path the library would try, in its order (what `clockbench-cli list` "
          "prints): USB bridges as usb:<bus>-<ports>, then simulated boards' sockets.");

    auto board = py::class_<Board, std::shared_ptr<Board>>(
        m, "Board", "An open board; from clockbench.open().");
    m.def(
        "open",
        [](std::optional<std::string> device, int clock, double wait) {
            return std::make_shared<Board>(std::move(device), clock, wait);
        },
        py::arg("device") = py::none(), py::kw_only(), py::arg("clock") = 400,
        py::arg("wait") = 0.0,
        "Opens the board at `device` (a path as devices() lists it; None = the first board that "
        "opens, as the program does), addresses the chip from its address pins and returns the "
        "Board. Each open is a board of its own, so a script may hold several, each usable from "
        "its own thread. `wait` seconds: a board another program holds is waited for, in the "
        "order the waiters asked. Raises NoBoard or BoardInUse.");

    BindBoard(m, board);
    BindFields(m, board);
    BindEeprom(m, board);
    BindTransfers(m, board);
    BindPlan(m);
}
