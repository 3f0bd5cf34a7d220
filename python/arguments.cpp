// SPDX-License-Identifier: MIT
#include "model/register_image.h"
#include "python/bindings.h"
#include "python/errors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace py = pybind11;

namespace cbpy {

// The conversion is left to Python's own bytes(), so an object it cannot convert raises Python's
// error unchanged.
Bytes8 EightBytes(py::handle data, const char* what) {
    const std::string bytes =
        py::module_::import("builtins").attr("bytes")(data).cast<std::string>();
    // The length is checked before the copy because std::copy would run past the eight elements of
    // the array. Seven bytes end the message with "not 7".
    if (bytes.size() != 8) {
        throw py::value_error(std::string(what) + " must be 8 bytes (R0..R7), not " +
                              std::to_string(bytes.size()));
    }
    Bytes8 out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

py::bytes AsBytes(const std::uint8_t* data, std::size_t size) {
    // The explicit size keeps zero bytes inside the data, and the Python object holds its own
    // copy.
    return py::bytes(reinterpret_cast<const char*>(data), size);
}

Bytes8 ReadImage(const Board& board, const char* checkOperation, const char* operation) {
    return OnBus(board, [&] {
        board.CheckOpen(checkOperation);
        if (ReadRegisterImage(board.state()) != 0) {
            throw BoardFailure{operation, "reading the registers (R0..R7 at 0x80)"};
        }
        // The copy is made while the bus is still held, so another thread's transfer cannot change
        // the image the caller gets.
        return std::to_array(board.state().registerImage);
    });
}

// The GIL must be held. Python picks the OSError subclass from the number, so ENOENT reaches the
// script as FileNotFoundError.
void RaiseOsError(int error, py::handle path) {
    PyErr_SetObject(PyExc_OSError, py::make_tuple(error, std::strerror(error),
                                                  py::reinterpret_borrow<py::object>(path))
                                       .ptr());
    // Throws the Python error set just above, so it must follow PyErr_SetObject.
    throw py::error_already_set();
}

std::string PathArgument(py::handle path) {
    py::object fs = py::module_::import("os").attr("fsencode")(path);
    return fs.cast<std::string>();
}

unsigned IntArgument(py::handle value, unsigned low, unsigned high, const std::string& what) {
    // bool is an int to Python, but True is no register value.
    if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value)) {
        throw py::type_error(
            what + " takes an int, not " +
            py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>());
    }
    // Through Python's int, so that huge and negative values are caught before any cast.
    py::int_ v = py::reinterpret_borrow<py::int_>(value);
    // Both ends are allowed: with 0 and 255, 255 passes while 256 and -1 are refused.
    if (v < py::int_(low) || v > py::int_(high)) {
        throw py::value_error(what + " takes " + std::to_string(low) + ".." + std::to_string(high) +
                              ", not " + py::str(v).cast<std::string>());
    }
    // Cannot overflow, as the value is already known to lie between two unsigned bounds.
    return v.cast<unsigned>();
}

} // namespace cbpy
