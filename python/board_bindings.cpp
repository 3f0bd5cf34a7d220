// SPDX-License-Identifier: MIT
// Board: registers and fields, status, frequencies, the monitor, the clock and the switches.
#include "model/bus_addressing.h"
#include "model/register_image.h"
#include "model/register_set_file.h"
#include "ops/board_link.h"
#include "ops/board_power.h"
#include "ops/chip_transfers.h"
#include "ops/frequency_plan.h"
#include "ops/register_ops.h"
#include "python/bindings.h"
#include "python/errors.h"

#include <pybind11/stl.h>

#include <array>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace cbpy {

namespace {

using Bytes8 = std::array<std::uint8_t, 8>;

void RealWait(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value & 0xFF);
    return text;
}

py::bytes AsBytes(const std::uint8_t* data, std::size_t size) {
    return py::bytes(reinterpret_cast<const char*>(data), size);
}

const Field& FieldNamed(const std::string& name) {
    // A label as the register page shows it is the common case, found without FindField's
    // loose comparison of every label.
    for (const Field& field : FieldTable()) {
        if (field.name == name) {
            return field;
        }
    }
    if (const Field* field = FindField(name)) {
        return *field;
    }
    throw UnknownFieldFailure{name, std::string(ClosestField(name).name)};
}

// The image read into RegisterImage; raises for the operation when it failed.
Bytes8 ReadImage(const char* operation) {
    if (ReadRegisterImage() != 0) {
        throw BoardFailure{operation, "reading the registers (R0..R7 at 0x80)"};
    }
    Bytes8 image;
    std::copy(RegisterImage, RegisterImage + 8, image.begin());
    return image;
}

std::string RegisterList(const std::vector<int>& regs, const std::array<std::uint8_t, 8>& written,
                         const std::array<std::uint8_t, 8>& read) {
    std::string text;
    for (int r : regs) {
        text += (text.empty() ? "" : ", ") + ("R" + std::to_string(r)) + " written " +
                Hex2(written[r]) + ", read " + Hex2(read[r]);
    }
    return text;
}

// The set sequence of ops for the checked assignments, its outcome as an exception.
void Apply(Board& board, const char* operation, const std::vector<FieldAssignment>& assignments) {
    OnBus([&] {
        board.CheckOpen(operation);
        ApplyResult r = ApplyFieldAssignments(assignments);
        switch (r.outcome) {
        case ApplyOutcome::Applied:
            return;
        case ApplyOutcome::Refused:
            throw py::value_error(std::string(operation) + ": " +
                                  std::string(r.refused ? r.refused->field->name : "a field") +
                                  " cannot take that value; nothing was sent");
        case ApplyOutcome::ReadFailed:
            throw BoardFailure{operation, "reading the registers (R0..R7 at 0x80); nothing written"};
        case ApplyOutcome::WriteFailed:
            throw BoardFailure{operation, "writing the registers (R0..R7 at 0x80); the chip may "
                                          "hold part of the new values"};
        case ApplyOutcome::ReadBackFailed:
            throw BoardFailure{operation, "reading the registers back after the write"};
        case ApplyOutcome::Mismatch:
            throw BoardFailure{operation, "read back: " +
                                              RegisterList(r.differing, r.written, r.readBack)};
        }
    });
}

// NAME=VALUE pairs checked against the field table before anything is sent.
std::vector<FieldAssignment> Assignments(const py::dict& values) {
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
        unsigned v = IntArgument(value, 0, field.mask(), std::string(field.name));
        out.push_back({&field, v});
    }
    return out;
}

// The field view: board.fields["Divider N"] reads, assignment sets.
struct Fields {
    std::shared_ptr<Board> board;
};

py::list FieldNames() {
    py::list names;
    for (const Field* f : BreakdownFields()) {
        names.append(py::str(std::string(f->name)));
    }
    return names;
}

py::dict DecodeAll(const Bytes8& image) {
    py::dict out;
    for (const Field* f : BreakdownFields()) {
        out[py::str(std::string(f->name))] = Decode(*f, image.data());
    }
    return out;
}

struct Status {
    unsigned chipAddress = 0;
    std::optional<std::string> part;
    std::optional<unsigned> revision;
    std::optional<Bytes8> registers;
    bool power = false, i2cSwitch = false, avdd = false, vdd1 = false, vdd2 = false,
         pllLocked = false;
};

// The page's three outputs as texts and, where they are numbers, as numbers.
struct Frequencies {
    double finMhz = 0;
    FrequencyPlan plan;
};

std::optional<double> Number(const std::string& text) {
    // The texts are "%.3f" in the C locale, or a word ("disabled", "invalid"); from_chars reads
    // them whatever locale a script has set.
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return v;
}

std::string FinText(py::handle fin) {
    if (py::isinstance<py::str>(fin)) {
        return fin.cast<std::string>(); // as typed into the page's box
    }
    if (py::isinstance<py::bool_>(fin) ||
        !(py::isinstance<py::float_>(fin) || py::isinstance<py::int_>(fin))) {
        throw py::type_error("fin_mhz is a number (or the text typed into the page's box)");
    }
    // repr gives the shortest text that reads back as the same double.
    return py::repr(py::float_(py::reinterpret_borrow<py::object>(fin))).cast<std::string>();
}

Frequencies Compute(const Bytes8& image, const std::string& finText) {
    Frequencies f;
    f.plan = ComputeFrequencyPlan(image.data(), finText);
    f.finMhz = Number(f.plan.out10).value_or(0.0);
    return f;
}

struct Sample {
    double time = 0; // seconds since the monitor started
    std::string outcome;
    bool reconnected = false;
    Status status;
    std::optional<Frequencies> frequencies;
};

Status FromPort(const PortStatus& port) {
    Status s;
    s.chipAddress = g_chipAddress;
    s.power = port.powerOn();
    s.i2cSwitch = port.i2cSwitchClosed();
    s.avdd = port.avddLit();
    s.vdd1 = port.vdd1Lit();
    s.vdd2 = port.vdd2Lit();
    s.pllLocked = port.pllLocked();
    return s;
}

void AddImage(Status& s) {
    Bytes8 image;
    std::copy(RegisterImage, RegisterImage + 8, image.begin());
    s.registers = image;
    s.revision = Decode(fields::Revision, image.data());
    std::string part = IdentifyChipPart(image.data());
    if (!part.empty()) {
        s.part = part;
    }
}

class Monitor {
public:
    Monitor(std::shared_ptr<Board> board, double interval, std::optional<long> count,
            std::optional<std::string> finText)
        : m_board(std::move(board)), m_interval(interval), m_count(count),
          m_finText(std::move(finText)), m_start(std::chrono::steady_clock::now()) {}

    Sample Next() {
        if (m_count && m_taken >= *m_count) {
            throw py::stop_iteration();
        }
        if (m_taken > 0) {
            // Samples keep to their times; the wait is Python's, so Ctrl-C ends it at once.
            auto due = m_start + std::chrono::duration<double>(m_interval * m_taken);
            std::chrono::duration<double> left = due - std::chrono::steady_clock::now();
            if (left.count() > 0) {
                py::module_::import("time").attr("sleep")(left.count());
            }
        }
        ++m_taken;
        Sample sample;
        OnBus([&] {
            m_board->CheckOpen("monitor");
            TickResult tick = PollBoard(RealWait, {}, m_board->device().value_or(""));
            sample.time = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start)
                              .count();
            sample.reconnected = tick.reconnected;
            sample.status = FromPort(tick.port);
            switch (tick.outcome) {
            case TickOutcome::Refreshed:
                sample.outcome = "refreshed";
                break;
            case TickOutcome::ChipSilent:
                sample.outcome = "chip silent";
                break;
            case TickOutcome::LinkLost:
                sample.outcome = "link lost";
                break;
            }
            if (tick.imageRead) {
                AddImage(sample.status);
                if (m_finText) {
                    sample.frequencies = Compute(*sample.status.registers, *m_finText);
                }
            }
        });
        return sample;
    }

private:
    std::shared_ptr<Board> m_board;
    double m_interval;
    std::optional<long> m_count;
    std::optional<std::string> m_finText;
    std::chrono::steady_clock::time_point m_start;
    long m_taken = 0;
};

void CheckSteps(const char* operation, const StepResult& steps) {
    if (!steps.ok()) {
        throw BoardFailure{operation, steps.failedStep};
    }
}

// Every field the chip lets a write change, with the file's value: loading a set is then the
// set sequence, as `clockbench-cli load` makes it.
std::vector<FieldAssignment> AssignmentsFrom(const RegisterBytes& registers) {
    std::vector<FieldAssignment> assignments;
    for (const Field& field : FieldTable()) {
        if (!IsStatusField(field)) {
            assignments.push_back({&field, Decode(field, registers.data())});
        }
    }
    return assignments;
}

[[noreturn]] void RaiseOsError(int error, py::handle path) {
    PyErr_SetObject(PyExc_OSError,
                    py::make_tuple(error, std::strerror(error), py::reinterpret_borrow<py::object>(path))
                        .ptr());
    throw py::error_already_set();
}

} // namespace

std::string PathArgument(py::handle path) {
    py::object fs = py::module_::import("os").attr("fsencode")(path);
    return fs.cast<std::string>();
}

unsigned IntArgument(py::handle value, unsigned low, unsigned high, const std::string& what) {
    if (!py::isinstance<py::int_>(value)) {
        throw py::type_error(what + " takes an int, not " +
                             py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>());
    }
    // Through Python's int, so that huge and negative values are caught before any cast.
    py::int_ v = py::reinterpret_borrow<py::int_>(value);
    if (v < py::int_(low) || v > py::int_(high)) {
        throw py::value_error(what + " takes " + std::to_string(low) + ".." + std::to_string(high) +
                              ", not " + py::str(v).cast<std::string>());
    }
    return v.cast<unsigned>();
}

void BindBoard(py::module_& m, BoardClass& board) {
    m.def("field_names", &FieldNames,
          "Every register field, in the register breakdown page's order.");

    board.def("close", &Board::Close, "Closes the board; later calls do nothing.")
        .def_property_readonly("closed", &Board::closed)
        .def_property_readonly("device", &Board::device,
                               "The device asked for in open(); None for the first that opened.")
        .def("__enter__", [](std::shared_ptr<Board> self) { return self; })
        .def("__exit__", [](Board& self, py::args) { self.Close(); })
        .def("__repr__", [](const Board& self) {
            return std::string("<clockbench.Board ") + self.device().value_or("(first found)") +
                   (self.closed() ? " closed>" : ">");
        });

    board.def_property_readonly(
        "registers",
        [](Board& self) {
            Bytes8 image = OnBus([&] {
                self.CheckOpen("registers");
                return ReadImage("registers");
            });
            return AsBytes(image.data(), image.size());
        },
        "R0..R7 as 8 bytes, read from the chip (one whole-image read).");

    board.def_property_readonly(
        "fields", [](std::shared_ptr<Board> self) { return Fields{std::move(self)}; },
        "The register fields by name: reading one reads the chip, assigning one is a set().");

    board.def(
        "set",
        [](std::shared_ptr<Board> self, std::optional<py::dict> values, py::kwargs kwargs) {
            py::dict all;
            if (values) {
                for (auto [k, v] : *values) {
                    all[k] = v;
                }
            }
            for (auto [k, v] : kwargs) {
                all[k] = v;
            }
            std::vector<FieldAssignment> assignments = Assignments(all);
            if (assignments.empty()) {
                throw py::value_error("set: no field given");
            }
            Apply(*self, "set", assignments);
        },
        py::arg("values") = py::none(), py::pos_only(),
        "Sets fields as `clockbench-cli set` does: one read of the registers, every value "
        "encoded, one write of all eight, one read back compared with what was written.");

    board.def(
        "get",
        [](Board& self, py::args names) {
            std::vector<const Field*> wanted;
            for (py::handle n : names) {
                wanted.push_back(&FieldNamed(py::str(n).cast<std::string>()));
            }
            Bytes8 image = OnBus([&] {
                self.CheckOpen("get");
                return ReadImage("get");
            });
            if (wanted.empty()) {
                return DecodeAll(image);
            }
            py::dict out;
            for (const Field* f : wanted) {
                out[py::str(std::string(f->name))] = Decode(*f, image.data());
            }
            return out;
        },
        "The named fields (all when none is named) from one read of the registers.");

    board.def(
        "status",
        [](Board& self) {
            return OnBus([&] {
                self.CheckOpen("status");
                BoardStatus bs = ReadBoardStatus();
                if (!bs.port.port0) {
                    throw BoardFailure{"status", "reading port 0"};
                }
                Status s = FromPort(bs.port);
                if (bs.imageRead) {
                    AddImage(s);
                }
                return s;
            });
        },
        "The board's state from one read of the registers and one of port 0; the chip's parts "
        "are None when it did not answer (e.g. with the power off).");

    board.def(
        "frequencies",
        [](Board& self, py::object fin) {
            std::string finText = FinText(fin);
            Bytes8 image = OnBus([&] {
                self.CheckOpen("frequencies");
                return ReadImage("frequencies");
            });
            return Compute(image, finText);
        },
        py::arg("fin_mhz"),
        "The block-diagram page's outputs for the chip's registers and the input frequency.");

    board.def(
        "monitor",
        [](std::shared_ptr<Board> self, double interval, std::optional<long> count,
           std::optional<py::object> fin) {
            if (!(interval >= 0)) {
                throw py::value_error("interval must be 0 or more seconds");
            }
            if (count && *count < 0) {
                throw py::value_error("count must be 0 or more");
            }
            std::optional<std::string> finText;
            if (fin && !fin->is_none()) {
                finText = FinText(*fin);
            }
            return Monitor(std::move(self), interval, count, std::move(finText));
        },
        py::arg("interval") = 1.0, py::arg("count") = py::none(), py::arg("fin_mhz") = py::none(),
        "The block-diagram page's tick every `interval` seconds, `count` times (None: until "
        "stopped), as Sample objects; reconnects after a lost link as the page does.");

    board.def_property(
        "clock",
        [](Board& self) {
            return OnBus([&] {
                self.CheckOpen("clock");
                return g_fastClock ? 400 : 100;
            });
        },
        [](Board& self, int khz) {
            if (khz != 400 && khz != 100) {
                throw py::value_error("clock must be 400 or 100 (kHz)");
            }
            OnBus([&] {
                self.CheckOpen("clock");
                if (!ChooseBusClock(khz == 400)) {
                    throw BoardFailure{"clock", "reading port 3 (the chip's address pins); the "
                                                "chip address was kept"};
                }
            });
        },
        "The I2C clock for the chip, 400 or 100 (kHz), chosen as the I2C page does.");

    board.def_property_readonly(
        "chip_address",
        [](Board& self) {
            return OnBus([&] {
                self.CheckOpen("chip_address");
                return static_cast<unsigned>(g_chipAddress);
            });
        },
        "The chip's I2C address (0xD0..0xD3), from the board's address pins.");

    board.def(
        "save",
        [](Board& self, py::object path) {
            std::string file = PathArgument(path);
            std::string problem = OnBus([&] {
                self.CheckOpen("save");
                Bytes8 image = ReadImage("save");
                RegisterSetOrigin origin;
                origin.part = IdentifyChipPart(image.data());
                if (self.device()) {
                    origin.device = *self.device();
                } else if (const char* chosen = std::getenv("PYXALINK_DEVICE")) {
                    origin.device = chosen;
                }
                return WriteFileAtomically(file, FormatRegisterSet(image, origin));
            });
            if (!problem.empty()) {
                throw BoardFailure{"save", problem};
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
            if (::stat(file.c_str(), &st) != 0) {
                RaiseOsError(errno, path);
            }
            RegisterSetParse parsed = ReadRegisterSetFile(file);
            if (!parsed.registers) {
                throw py::value_error(file + ": " + parsed.error.Describe() +
                                      "; nothing was written");
            }
            Apply(self, "load", AssignmentsFrom(*parsed.registers));
        },
        py::arg("path"),
        "A register-set file into the chip as set() writes it; a refused file raises "
        "ValueError naming its line and why, and nothing is sent.");

    board.def(
        "power",
        [](Board& self, bool on) {
            OnBus([&] {
                self.CheckOpen("power");
                if (on) {
                    CheckSteps("power on", SwitchPowerOn(RealWait).steps);
                } else {
                    CheckSteps("power off", SwitchPowerOff());
                }
            });
        },
        py::arg("on"),
        "The 1.8 V power switch of the block-diagram page; on runs the power-up sequence.");
    board.def(
        "i2c_switch",
        [](Board& self, bool on) {
            OnBus([&] {
                self.CheckOpen("i2c_switch");
                CheckSteps(on ? "i2c-switch on" : "i2c-switch off",
                           on ? SwitchI2cOn() : SwitchI2cOff());
            });
        },
        py::arg("on"), "The chip's I2C switch of the block-diagram page.");
    board.def(
        "force_pll_lock",
        [](Board& self, bool on) {
            OnBus([&] {
                self.CheckOpen("force_pll_lock");
                if (!SetForcePllLock(on)) {
                    throw BoardFailure{"force pll lock", "writing the registers"};
                }
            });
        },
        py::arg("on"), "The block-diagram page's Force PLL Lock check box.");

    py::class_<Fields>(m, "Fields", "The register fields of a board, by name.")
        .def("__getitem__",
             [](Fields& self, const std::string& name) {
                 const Field& field = FieldNamed(name);
                 Bytes8 image = OnBus([&] {
                     self.board->CheckOpen("fields");
                     return ReadImage("get");
                 });
                 return Decode(field, image.data());
             })
        .def("__setitem__",
             [](Fields& self, const std::string& name, py::object value) {
                 py::dict one;
                 one[py::str(name)] = value;
                 Apply(*self.board, "set", Assignments(one));
             })
        .def(
            "get",
            [](Fields& self, const std::string& name, py::object fallback) -> py::object {
                if (!FindField(name)) {
                    return fallback;
                }
                const Field& field = FieldNamed(name);
                Bytes8 image = OnBus([&] {
                    self.board->CheckOpen("fields");
                    return ReadImage("get");
                });
                return py::int_(Decode(field, image.data()));
            },
            py::arg("name"), py::arg("default") = py::none())
        .def("__contains__",
             [](Fields&, py::object name) {
                 return py::isinstance<py::str>(name) && FindField(name.cast<std::string>());
             })
        .def("__iter__", [](Fields&) { return FieldNames().attr("__iter__")(); })
        .def("__len__", [](Fields&) { return BreakdownFields().size(); })
        .def("keys", [](Fields&) { return FieldNames(); })
        .def("items",
             [](Fields& self) {
                 Bytes8 image = OnBus([&] {
                     self.board->CheckOpen("fields");
                     return ReadImage("get");
                 });
                 return DecodeAll(image).attr("items")();
             })
        .def("values",
             [](Fields& self) {
                 Bytes8 image = OnBus([&] {
                     self.board->CheckOpen("fields");
                     return ReadImage("get");
                 });
                 return DecodeAll(image).attr("values")();
             })
        .def("update",
             [](Fields& self, std::optional<py::dict> values, py::kwargs kwargs) {
                 py::dict all;
                 if (values) {
                     for (auto [k, v] : *values) {
                         all[k] = v;
                     }
                 }
                 for (auto [k, v] : kwargs) {
                     all[k] = v;
                 }
                 Apply(*self.board, "set", Assignments(all));
             },
             py::arg("values") = py::none(), py::pos_only())
        .def("__repr__", [](Fields&) { return std::string("<clockbench.Fields>"); });

    py::class_<Status>(m, "Status", "The board's state, as `clockbench-cli status` shows it.")
        .def_readonly("chip_address", &Status::chipAddress)
        .def_readonly("part", &Status::part)
        .def_readonly("revision", &Status::revision)
        .def_property_readonly("registers",
                               [](const Status& s) -> std::optional<py::bytes> {
                                   if (!s.registers) {
                                       return std::nullopt;
                                   }
                                   return AsBytes(s.registers->data(), 8);
                               })
        .def_readonly("power", &Status::power)
        .def_readonly("i2c_switch", &Status::i2cSwitch)
        .def_readonly("avdd", &Status::avdd)
        .def_readonly("vdd1", &Status::vdd1)
        .def_readonly("vdd2", &Status::vdd2)
        .def_readonly("pll_locked", &Status::pllLocked)
        .def("__repr__", [](const Status& s) {
            return "Status(chip_address=" + Hex2(s.chipAddress) +
                   ", part=" + (s.part ? "'" + *s.part + "'" : "None") +
                   ", power=" + (s.power ? "True" : "False") +
                   ", pll_locked=" + (s.pllLocked ? "True" : "False") + ")";
        });

    py::class_<Frequencies>(m, "Frequencies",
                            "The block-diagram page's outputs: numbers in MHz (None where the "
                            "page shows a word) and the page's texts.")
        .def_readonly("fin_mhz", &Frequencies::finMhz)
        .def_property_readonly("p0_mhz", [](const Frequencies& f) { return Number(f.plan.outP0); })
        .def_property_readonly("p1_mhz", [](const Frequencies& f) { return Number(f.plan.outP1); })
        .def_property_readonly("out10_mhz",
                               [](const Frequencies& f) { return Number(f.plan.out10); })
        .def_property_readonly("p0_text", [](const Frequencies& f) { return f.plan.outP0; })
        .def_property_readonly("p1_text", [](const Frequencies& f) { return f.plan.outP1; })
        .def_property_readonly("out10_text", [](const Frequencies& f) { return f.plan.out10; })
        .def_property_readonly("captions",
                               [](const Frequencies& f) {
                                   py::dict c;
                                   c["M"] = f.plan.captionM;
                                   c["N"] = f.plan.captionN;
                                   c["P0"] = f.plan.captionP0;
                                   c["P1"] = f.plan.captionP1;
                                   return c;
                               })
        .def_property_readonly("inductor", [](const Frequencies& f) { return f.plan.inductor; })
        .def_property_readonly("loop_filter",
                               [](const Frequencies& f) { return f.plan.loopFilter; })
        .def_property_readonly("outputs_enabled",
                               [](const Frequencies& f) {
                                   py::tuple t(f.plan.outputEnabled.size());
                                   for (std::size_t i = 0; i < f.plan.outputEnabled.size(); ++i) {
                                       t[i] = py::bool_(f.plan.outputEnabled[i]);
                                   }
                                   return t;
                               })
        .def("__repr__", [](const Frequencies& f) {
            return "Frequencies(p0='" + f.plan.outP0 + "', p1='" + f.plan.outP1 + "', out10='" +
                   f.plan.out10 + "')";
        });

    py::class_<Sample>(m, "Sample", "One tick of the monitor.")
        .def_readonly("time", &Sample::time)
        .def_readonly("outcome", &Sample::outcome)
        .def_readonly("reconnected", &Sample::reconnected)
        .def_readonly("status", &Sample::status)
        .def_readonly("frequencies", &Sample::frequencies)
        .def("__repr__", [](const Sample& s) {
            return "Sample(time=" + std::to_string(s.time) + ", outcome='" + s.outcome +
                   "', pll_locked=" + (s.status.pllLocked ? "True" : "False") + ")";
        });

    py::class_<Monitor>(m, "Monitor", "The iterator monitor() returns.")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &Monitor::Next);
}

} // namespace cbpy
