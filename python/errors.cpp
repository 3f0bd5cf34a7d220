// SPDX-License-Identifier: MIT
#include "python/errors.h"

namespace py = pybind11;

namespace cbpy {

namespace {

// The classes live in Python (clockbench/_errors.py), which keeps their attributes and texts
// readable; looked up once, while the module is imported.
py::object g_boardError;
py::object g_noBoard;
py::object g_boardInUse;
py::object g_unknownField;
py::object g_downloadInterrupted;

void Raise(const py::object& type, const py::object& value) {
    PyErr_SetObject(type.ptr(), value.ptr());
}

} // namespace

void RegisterErrors(py::module_& m) {
    py::module_ errors = py::module_::import("clockbench._errors");
    // Held for the life of the process: translators may run until the interpreter ends, and
    // dropping these references during finalisation would touch a dead interpreter.
    g_boardError = errors.attr("BoardError");
    g_noBoard = errors.attr("NoBoard");
    g_boardInUse = errors.attr("BoardInUse");
    g_unknownField = errors.attr("UnknownField");
    g_downloadInterrupted = errors.attr("DownloadInterrupted");
    for (const char* name :
         {"BoardError", "NoBoard", "BoardInUse", "UnknownField", "DownloadInterrupted"}) {
        m.attr(name) = errors.attr(name);
    }
    for (py::object* held :
         {&g_boardError, &g_noBoard, &g_boardInUse, &g_unknownField, &g_downloadInterrupted}) {
        held->inc_ref();
    }

    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) {
                std::rethrow_exception(p);
            }
        } catch (const NoBoardFailure& e) {
            Raise(g_noBoard, g_noBoard(e.operation, e.where));
        } catch (const InUseFailure& e) {
            Raise(g_boardInUse, g_boardInUse(e.operation, e.where));
        } catch (const BoardFailure& e) {
            Raise(g_boardError, g_boardError(e.operation, e.where));
        } catch (const UnknownFieldFailure& e) {
            Raise(g_unknownField, g_unknownField(e.name, e.closest));
        } catch (DownloadStopped& e) {
            if (e.error.matches(PyExc_KeyboardInterrupt)) {
                py::object interrupted = g_downloadInterrupted(e.written, e.total);
                PyException_SetContext(interrupted.ptr(), e.error.value().inc_ref().ptr());
                Raise(g_downloadInterrupted, interrupted);
                return;
            }
            // The progress callback's own exception goes on as it was, with a note of how far
            // the download got.
            py::object value = e.error.value();
            if (py::hasattr(value, "add_note")) {
                value.attr("add_note")(py::str("download stopped: {} of {} bytes written to the "
                                               "EEPROM; the EEPROM window was closed")
                                           .format(e.written, e.total));
            }
            e.error.restore();
        }
    });
}

} // namespace cbpy
