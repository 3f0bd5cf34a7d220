// SPDX-License-Identifier: MIT
// clockbench._clockbench: the board for Python scripts and tests. The package's __init__.py
// re-exports it; _clockbench.pyi beside it is the typed face editors read.
#include "python/bindings.h"
#include "python/board.h"
#include "python/errors.h"

#include <pyxalink/pyxalink.h>

#include <pybind11/stl.h>

#include <string>
#include <vector>

namespace py = pybind11;

namespace cbpy {

namespace {

// Every device path the library would try, in its order: what `clockbench-cli list` prints.
std::vector<std::string> Devices() {
    std::string text = OnBus([] {
        std::vector<char> buffer(4096);
        for (;;) {
            int length = 0;
            if (Pyxa_ListDevices(buffer.data(), static_cast<int>(buffer.size()), &length) == 0) {
                return std::string(buffer.data());
            }
            if (length < 0 || static_cast<std::size_t>(length) < buffer.size()) {
                throw BoardFailure{"devices", "the library could not list the devices"};
            }
            buffer.resize(static_cast<std::size_t>(length) + 1);
        }
    });
    std::vector<std::string> paths;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            paths.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return paths;
}

} // namespace

} // namespace cbpy

PYBIND11_MODULE(_clockbench, m) {
    using namespace cbpy;
    m.doc() = "The Orvane evaluation board for Python: clockbench.open() gives a Board.";
    m.attr("__version__") = CLOCKBENCH_VERSION;
    RegisterErrors(m);

    m.def("devices", &Devices,
          "Every device path the library would try, in its order (what `clockbench-cli list` "
          "prints): USB bridges as usb:<bus>-<ports>, then simulated boards' sockets.");

    auto board = py::class_<Board, std::shared_ptr<Board>>(
        m, "Board", "An open board; from clockbench.open().");
    m.def(
        "open",
        [](std::optional<std::string> device, int clock) {
            return std::make_shared<Board>(std::move(device), clock);
        },
        py::arg("device") = py::none(), py::kw_only(), py::arg("clock") = 400,
        "Opens the board at `device` (a path as devices() lists it; None = the first board that "
        "opens, as the program does), addresses the chip from its address pins and returns the "
        "Board. Raises NoBoard or BoardInUse.");

    BindBoard(m, board);
    BindFields(m, board);
    BindEeprom(m, board);
    BindTransfers(m, board);
}
