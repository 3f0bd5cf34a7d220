// SPDX-License-Identifier: MIT
#include "python/errors.h"

#include "model/printable_text.h"
#include "ops/board_link.h"

namespace py = pybind11;

namespace cbpy {

namespace {

// The classes live in Python (clockbench/_errors.py), which keeps their attributes and texts
// readable; looked up once, while the module is imported, and held for the life of the process
// (plain handles: no reference is dropped during the interpreter's finalisation).
py::handle g_boardError;
py::handle g_noBoard;
py::handle g_boardInUse;
py::handle g_verifyFailed;
py::handle g_unknownField;
py::handle g_downloadInterrupted;

void Raise(py::handle type, const py::object& value) {
    PyErr_SetObject(type.ptr(), value.ptr());
}

} // namespace

void RegisterErrors(py::module_& m) {
    py::module_ errors = py::module_::import("clockbench._errors");
    g_boardError = py::object(errors.attr("BoardError")).release();
    g_noBoard = py::object(errors.attr("NoBoard")).release();
    g_boardInUse = py::object(errors.attr("BoardInUse")).release();
    g_verifyFailed = py::object(errors.attr("VerifyFailed")).release();
    g_unknownField = py::object(errors.attr("UnknownField")).release();
    g_downloadInterrupted = py::object(errors.attr("download_interrupted")).release();
    for (const char* name :
         {"BoardError", "NoBoard", "BoardInUse", "VerifyFailed", "UnknownField"}) {
        m.attr(name) = errors.attr(name);
    }

    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) {
                std::rethrow_exception(p);
            }
        } catch (const NoBoardFailure& e) {
            Raise(g_noBoard, g_noBoard(e.operation, PrintableText(e.where)));
        } catch (const InUseFailure& e) {
            Raise(g_boardInUse, g_boardInUse(e.operation, PrintableText(e.where)));
        } catch (const BoardFailure& e) {
            // `where` may quote a path or a device: a traceback shows its control characters.
            const std::string said = RequestErrorText(e.error);
            Raise(g_boardError,
                  g_boardError(e.operation,
                               PrintableText(said.empty() ? e.where : e.where + ": " + said)));
        } catch (const VerifyFailure& e) {
            Raise(g_verifyFailed, g_verifyFailed(e.operation, e.address));
        } catch (const UnknownFieldFailure& e) {
            Raise(g_unknownField, g_unknownField(e.name, e.closest));
        } catch (DownloadStopped& e) {
            if (e.error.matches(PyExc_KeyboardInterrupt)) {
                py::object interrupted = g_downloadInterrupted(e.written, e.size, e.progressTotal,
                                                               e.stoppedAt, e.pass, e.operation);
                Raise(PyExc_KeyboardInterrupt, interrupted);
                return;
            }
            // The progress callback's own exception goes on as it was, with a note of how far
            // the download got.
            py::object value = e.error.value();
            if (py::hasattr(value, "add_note")) {
                value.attr("add_note")(
                    py::str("{} stopped at 0x{:04x} while {}: {} of {} "
                            "bytes written to the EEPROM; the EEPROM window "
                            "was closed")
                        .format(e.operation, e.stoppedAt, e.pass, e.written, e.size));
            }
            e.error.restore();
        }
    });
}

} // namespace cbpy
