// SPDX-License-Identifier: MIT
// The register fields by name, the whole image, and register-set files: set() and every write of
// fields is the ops layer's set sequence.
#include "model/printable_text.h"
#include "model/register_image.h"
#include "model/register_set_file.h"
#include "ops/diagram_texts.h"
#include "ops/register_ops.h"
#include "ops/register_set_origin.h"
#include "python/bindings.h"
#include "python/errors.h"

#include <algorithm>
#include <functional>
#include <pybind11/stl.h>

#include <cerrno>
#include <sys/stat.h>
#include <vector>

namespace py = pybind11;

namespace cbpy {

namespace {

// Lookup for callers that cannot go on without a field: where FindField gives null it throws
// UnknownFieldFailure with the nearest known name. The reference is to the object FindField points
// at, not a copy, and Assignments relies on that when it compares addresses to find a field given
// twice.
const Field& FieldNamed(const std::string& name) {
    if (const Field* field = FindField(name)) {
        return *field;
    }
    throw UnknownFieldFailure{name, std::string(ClosestField(name).name)};
}

// Builds the text for a failed read-back: regs {2, 5} gives "R2 written .., read .., R5 written
// .., read ..". The numbers index both arrays with no check, so they must lie in 0..7.
std::string RegisterList(const std::vector<int>& regs, const std::array<std::uint8_t, 8>& written,
                         const std::array<std::uint8_t, 8>& read) {
    std::string text;
    for (int r : regs) {
        // The inner brackets make the register name a std::string first; the separator is a plain
        // character pointer, and two of those cannot be added.
        text += (text.empty() ? "" : ", ") + ("R" + std::to_string(r)) + " written " +
                FormatByte(written[r]) + ", read " + FormatByte(read[r]);
    }
    return text;
}

// The set sequence of ops for the checked assignments, its outcome as an exception.
void Apply(Board& board, const char* operation, const std::function<ApplyResult()>& sequence);

// Wraps the assignments as a sequence for the overload below, which is why that one is declared
// first. The lambda refers to the caller's list, which must live until Apply returns.
void Apply(Board& board, const char* operation, const std::vector<FieldAssignment>& assignments) {
    Apply(board, operation, [&] { return ApplyFieldAssignments(assignments, board.state()); });
}

// Named assignments and a loaded register-set file both end here, so they share one set of failure
// messages and differ in the operation named. Returning without an exception means the outcome was
// Applied.
void Apply(Board& board, const char* operation, const std::function<ApplyResult()>& sequence) {
    OnBus(board, [&] {
        board.CheckOpen(operation);
        // The outcome is judged inside the callback, directly after the sequence, because a
        // BoardFailure takes the library's last error at the moment it is made; a later request
        // could have replaced it.
        ApplyResult r = sequence();
        switch (r.outcome) {
        case ApplyOutcome::Applied:
            return;
        case ApplyOutcome::Refused:
            // This can be thrown while the GIL is released, since py::value_error carries a C++
            // string and no Python object. The field's name is there only when the sequence filled
            // in `refused`.
            throw py::value_error(std::string(operation) + ": " +
                                  std::string(r.refused ? r.refused->field->name : "a field") +
                                  " cannot take that value; nothing was sent");
        // The failures differ in what the chip holds afterwards: ReadFailed stops before the
        // write, WriteFailed leaves the registers uncertain, and ReadBackFailed follows a write
        // that could not be confirmed.
        case ApplyOutcome::ReadFailed:
            throw BoardFailure{operation,
                               "reading the registers (R0..R7 at 0x80); nothing written"};
        case ApplyOutcome::WriteFailed:
            throw BoardFailure{operation, "writing the registers (R0..R7 at 0x80); the chip may "
                                          "hold part of the new values"};
        case ApplyOutcome::ReadBackFailed:
            throw BoardFailure{operation, "reading the registers back after the write"};
        case ApplyOutcome::Mismatch:
            throw BoardFailure{operation,
                               "read back: " + RegisterList(r.differing, r.written, r.readBack)};
        }
    });
}

// NAME=VALUE pairs checked against the field table before anything is sent, as the command
// line checks them: a field once, and a divider code that names no divisor only when `raw`.
std::vector<FieldAssignment> Assignments(const py::dict& values, bool raw = false) {
    // Nothing here touches the board, and the list is handed over only when the whole dict has
    // passed, so one bad pair also holds back the good ones before it.
    std::vector<FieldAssignment> out;
    for (auto [key, value] : values) {
        if (!py::isinstance<py::str>(key)) {
            throw py::type_error("field names are strings");
        }
        const Field& field = FieldNamed(key.cast<std::string>());
        if (IsStatusField(field)) {
            throw py::value_error(std::string(field.name) +
                                  " is a status bit of the chip and cannot be set");
        }
        // The field's mask is the upper bound here whatever `raw` says; `raw` lifts the divisor
        // test below and nothing else.
        unsigned v = IntArgument(value, 0, field.mask(), std::string(field.name));
        const std::span<const int> divisors = DivisorTable(field);
        // A code is an index into the divisor table: with 6 entries, codes 0..5 pass and 6 is
        // refused unless raw, even if the field has room for it. A field with an empty table skips
        // this test.
        if (!raw && !divisors.empty() && v >= divisors.size()) {
            throw py::value_error(std::string(field.name) + " code " + std::to_string(v) +
                                  " names no divisor (codes 0.." +
                                  std::to_string(divisors.size() - 1) +
                                  "); raw=True writes it anyway");
        }
        // Dict keys differ as text, but two spellings can lead to the same field, so the test is
        // on the field's address.
        for (const FieldAssignment& earlier : out) {
            if (earlier.field == &field) {
                throw py::value_error(std::string(field.name) +
                                      " is given twice; nothing was sent");
            }
        }
        out.push_back({&field, v});
    }
    return out;
}

// A mapping (any: dict(mapping) takes it) and keyword arguments as one dict, the keywords last.
py::dict Merged(const py::object& values, const py::kwargs& kwargs) {
    py::dict all;
    if (!values.is_none()) {
        all = py::dict(values);
    }
    for (auto [k, v] : kwargs) {
        // Compares the keys as they are written. Two spellings of one field get past this test and
        // are caught later in Assignments.
        if (all.contains(k)) {
            throw py::value_error(py::str(k).cast<std::string>() +
                                  " is given twice; nothing was sent");
        }
        all[k] = v;
    }
    return all;
}

// The field view: board.fields["Divider N"] reads, assignment sets.
struct Fields {
    // Shared ownership: a script may keep the view after dropping its Board, and the board object
    // stays alive as long as the view does.
    std::shared_ptr<Board> board;
};

py::list FieldNames() {
    py::list names;
    for (const Field* f : AllFields()) {
        names.append(py::str(std::string(f->name)));
    }
    return names;
}

// Decodes every field from the one image it is given, so the values belong to the same moment. It
// makes no transfer; the caller has read the image already.
py::dict DecodeAll(const Bytes8& image) {
    py::dict out;
    for (const Field* f : AllFields()) {
        out[py::str(std::string(f->name))] = Decode(*f, image.data());
    }
    return out;
}

} // namespace

// Reads go through ReadImage and decode from its copy; field writes pass through Assignments and
// then Apply. write_registers is the exception: it takes neither path and sends the eight bytes
// unchecked against the field table. The Board class must be registered before this is called, as
// its properties and methods are added to it here.
void BindFields(py::module_& m, BoardClass& board) {
    // The class first, so that the signatures name it as Python does.
    py::class_<Fields>(m, "Fields", "The register fields of a board, by name.")
        .def("__getitem__",
             [](Fields& self, const std::string& name) {
                 // The name is resolved before the read, so an unknown one costs no transfer.
                 const Field& field = FieldNamed(name);
                 Bytes8 image = ReadImage(*self.board, "fields", "get");
                 return Decode(field, image.data());
             })
        .def("__setitem__",
             [](Fields& self, const std::string& name, py::object value) {
                 // A dict of one entry takes the assignment through the same checks as set(), with
                 // raw off. Each assignment is a full set sequence of its own; update() puts
                 // several fields into one.
                 py::dict one;
                 one[py::str(name)] = value;
                 Apply(*self.board, "set", Assignments(one));
             })
        .def(
            "get",
            [](Fields& self, const std::string& name, py::object fallback) -> py::object {
                // Uses FindField directly, because an unknown name must give the fallback here and
                // not an exception. The chip is not read in that case.
                const Field* field = FindField(name);
                if (!field) {
                    return fallback;
                }
                Bytes8 image = ReadImage(*self.board, "fields", "get");
                return py::int_(Decode(*field, image.data()));
            },
            py::arg("name"), py::arg("default") = py::none())
        .def("__contains__",
             [](Fields&, py::object name) {
                 // The parameter is a plain object so that a key of another type answers False;
                 // with a string parameter pybind11 would raise TypeError. The type test must come
                 // first, as the cast needs a string.
                 return py::isinstance<py::str>(name) && FindField(name.cast<std::string>());
             })
        .def("__iter__", [](Fields&) { return FieldNames().attr("__iter__")(); })
        .def("__len__", [](Fields&) { return AllFields().size(); })
        .def("keys", [](Fields&) { return FieldNames(); })
        .def("items",
             [](Fields& self) {
                 Bytes8 image = ReadImage(*self.board, "fields", "get");
                 // The result is a view of a dict made for this call. It keeps that dict alive and
                 // does not follow later changes on the chip.
                 return DecodeAll(image).attr("items")();
             })
        .def("values",
             [](Fields& self) {
                 Bytes8 image = ReadImage(*self.board, "fields", "get");
                 return DecodeAll(image).attr("values")();
             })
        .def(
            "update",
            [](Fields& self, py::object values, py::kwargs kwargs) {
                // There is no `raw` parameter here, so a keyword of that name would be looked up
                // as a field.
                py::dict all = Merged(values, kwargs);
                Apply(*self.board, "set", Assignments(all));
            },
            py::arg("values") = py::none(), py::pos_only())
        .def("__repr__", [](Fields&) { return std::string("<clockbench.Fields>"); });

    m.def("field_names", &FieldNames,
          "Every register field in register and bit order (R0 bit 0 first), as `clockbench-cli "
          "regs` lists them.");

    board.def_property_readonly(
        "registers",
        [](Board& self) {
            Bytes8 image = ReadImage(self, "registers");
            return AsBytes(image.data(), image.size());
        },
        "R0..R7 as 8 bytes, read from the chip (one whole-image read).");

    board.def(
        "write_registers",
        [](Board& self, py::handle data) {
            // Converted before OnBus, because the callback may run with the GIL released and must
            // not touch Python objects.
            const Bytes8 image = EightBytes(data, "write_registers: the registers");
            OnBus(self, [&] {
                self.CheckOpen("write_registers");
                // WriteRegisterImage takes its bytes from the board's state, so they are copied
                // there first. CheckOpen comes before the copy: a closed board's image is left
                // alone.
                std::copy(image.begin(), image.end(), self.state().registerImage);
                if (WriteRegisterImage(self.state()) != 0) {
                    throw BoardFailure{"write_registers",
                                       "writing the registers (R0..R7 at 0x80); the chip may "
                                       "hold part of the new values"};
                }
            });
        },
        py::arg("registers"),
        "R0..R7 written as they are, as the divider and PLL dialogs and the register page write "
        "them: one write of all eight, no read before or after (R0's status bits are the "
        "chip's whatever is written).");

    board.def_property_readonly(
        "fields", [](std::shared_ptr<Board> self) { return Fields{std::move(self)}; },
        "The register fields by name: reading one reads the chip, assigning one is a set().");

    board.def(
        "set",
        [](std::shared_ptr<Board> self, py::object values, bool raw, py::kwargs kwargs) {
            py::dict all = Merged(values, kwargs);
            std::vector<FieldAssignment> assignments = Assignments(all, raw);
            // An empty call is refused here; update() has no such test and passes an empty list on
            // to Apply.
            if (assignments.empty()) {
                throw py::value_error("set: no field given");
            }
            Apply(*self, "set", assignments);
        },
        py::arg("values") = py::none(), py::pos_only(), py::kw_only(), py::arg("raw") = false,
        "Sets fields as `clockbench-cli set` does: one read of the registers, every value "
        "encoded, one write of all eight, one read back compared with what was written. A field "
        "named twice (in any spelling) is refused, and so is a divider code that names no "
        "divisor unless raw=True.");

    board.def(
        "get",
        [](Board& self, py::args names) {
            std::vector<const Field*> wanted;
            for (py::handle n : names) {
                // All names are resolved before the single read, so an unknown one stops the call
                // with nothing sent. An argument that is not a string is looked up by its str()
                // text.
                wanted.push_back(&FieldNamed(py::str(n).cast<std::string>()));
            }
            Bytes8 image = ReadImage(self, "get");
            if (wanted.empty()) {
                return DecodeAll(image);
            }
            py::dict out;
            for (const Field* f : wanted) {
                // The key is the name from the table, not the caller's spelling, so a field asked
                // for twice gives one entry.
                out[py::str(std::string(f->name))] = Decode(*f, image.data());
            }
            return out;
        },
        "The named fields (all when none is named) from one read of the registers.");

    board.def(
        "save",
        [](Board& self, py::object path) {
            std::string file = PathArgument(path);
            // The callback's result is returned through OnBus, which lets the outcome be sorted
            // out after the bus work has ended.
            const ChipSetSaveResult saved = OnBus(self, [&] {
                self.CheckOpen("save");
                return SaveChipRegisterSet(file, self.state());
            });
            if (saved.outcome == ChipSetSave::ReadFailed) {
                throw BoardFailure{"save", "reading the registers (R0..R7 at 0x80)"};
            }
            if (saved.outcome == ChipSetSave::WriteFailed) {
                throw BoardFailure{"save", saved.error};
            }
        },
        py::arg("path"),
        "One read of the registers into a register-set file (.cbregs), written to a temporary "
        "file and renamed, so the file is whole or as it was.");
    board.def(
        "load",
        [](Board& self, py::object path) {
            std::string file = PathArgument(path);
            struct stat st {};
            // Asked first so that a missing file raises an OSError and not a parse error. errno
            // has to be used at once, before another call can change it.
            if (::stat(file.c_str(), &st) != 0) {
                RaiseOsError(errno, path);
            }
            RegisterSetParse parsed = ReadRegisterSetFile(file);
            // The file is parsed in full before Apply is called, so a refused file never reaches
            // the bus.
            if (!parsed.registers) {
                throw py::value_error(PrintableText(file + ": " + parsed.error.Describe()) +
                                      "; nothing was written");
            }
            // Takes the second overload of Apply: the sequence is ApplyRegisterSet, while the
            // outcomes are reported as for set(), under the name "load".
            Apply(self, "load", [&] { return ApplyRegisterSet(*parsed.registers, self.state()); });
        },
        py::arg("path"),
        "A register-set file into the chip as set() writes it; a refused file raises "
        "ValueError naming its line and why, and nothing is sent.");
}

} // namespace cbpy
