// SPDX-License-Identifier: MIT
// Board: its life, status, frequencies, the monitor, the clock and the switches.
#include "model/bus_addressing.h"
#include "model/register_image.h"
#include "ops/board_link.h"
#include "ops/board_power.h"
#include "ops/chip_transfers.h"
#include "ops/diagram_texts.h"
#include "python/bindings.h"
#include "python/errors.h"

#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <initializer_list>

namespace py = pybind11;

namespace cbpy {

namespace {

// "Name(a=..., b=...)" from the object's own attributes, as a dataclass shows itself.
std::string Repr(py::handle self, const char* name, std::initializer_list<const char*> attributes) {
    // The attributes are looked up by their Python names, so each string in the list must match a
    // property bound in BindBoard; a wrong one raises AttributeError only when the repr is asked
    // for.
    std::string text = name;
    // The opening bracket is the first separator, so the list needs at least one attribute. With
    // "time" and "outcome" the text grows as "Sample(time=0.5" and then ", outcome='refreshed'".
    const char* separator = "(";
    for (const char* a : attributes) {
        text.append(separator).append(a).append("=");
        text.append(py::repr(self.attr(a)).cast<std::string>());
        separator = ", ";
    }
    return text.append(")");
}

// Filled in two stages: FromPort sets the address and the flags, AddImage the three optional
// fields. Those stay empty, None in Python, when the registers were not read, so None means "not
// known" and not zero.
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
    // Kept whole, because the Python properties are worked out from these texts at each access.
    DiagramTexts plan;
};

// The texts are "%.3f" in the C locale, or a word ("disabled", "invalid"); read whatever locale
// a script has set.
std::optional<double> Number(const std::string& text) {
    // A word gives an empty optional, which Python sees as None; the matching text property still
    // tells which word it was.
    return ParseCNumber(text);
}

// The input frequency as the page's box would hold it, read as the page reads it ("12.5MHz" is
// 12.5), but only a frequency or nothing: the box would take "abc" as 0 and "nan" as a NaN.
std::string FinText(py::handle fin) {
    // Needs the GIL, so it runs before any OnBus block. The result stays text because
    // ComputeDiagramTexts takes the box's content; the number parsed below serves only as a check.
    std::string text;
    if (py::isinstance<py::str>(fin)) {
        text = fin.cast<std::string>(); // as typed into the page's box
    } else if (py::isinstance<py::bool_>(fin) ||
               !(py::isinstance<py::float_>(fin) || py::isinstance<py::int_>(fin))) {
        // Python's bool is a kind of int, so without its own test True would pass as 1 MHz.
        throw py::type_error("fin_mhz is a number (or the text typed into the page's box)");
    } else {
        // repr gives the shortest text that reads back as the same double.
        text = py::repr(py::float_(py::reinterpret_borrow<py::object>(fin))).cast<std::string>();
    }
    // "" is the page's empty box: nothing typed, the outputs show 0.
    const double mhz = ParseCDouble(text);
    // Zero, negative, infinite and NaN values are refused, but the empty text skips the test
    // although it is no frequency either. So "" is accepted and "0" is not.
    if (!text.empty() && (!std::isfinite(mhz) || !(mhz > 0))) {
        throw py::value_error("fin_mhz must be a frequency in MHz above 0, not " +
                              py::repr(fin).cast<std::string>());
    }
    return text;
}

// Works on a copied image and plain strings, without Python objects or the board's state.
// Monitor::Next relies on that, as it calls this with the GIL released.
Frequencies Compute(const Bytes8& image, const std::string& finText) {
    Frequencies f;
    f.plan = ComputeDiagramTexts(image.data(), finText);
    // Read back from the OUT10 text and not from finText, so it has that text's rounding, and it
    // is 0 where the text is a word and out10_mhz is None.
    f.finMhz = Number(f.plan.out10).value_or(0.0);
    return f;
}

struct Sample {
    double time = 0; // seconds since the monitor started
    std::string outcome;
    bool reconnected = false;
    Status status;
    // Empty when the monitor was started without an input frequency, or when this tick did not
    // read the registers.
    std::optional<Frequencies> frequencies;
};

// Uses the port reading and the address already in the state, and makes no transfer. The caller
// must be on the bus, since another thread may change the state otherwise.
Status FromPort(const BoardState& board, const PortStatus& port) {
    Status s;
    s.chipAddress = board.chipAddress;
    s.power = port.powerOn();
    s.i2cSwitch = port.i2cSwitchClosed();
    s.avdd = port.avddLit();
    s.vdd1 = port.vdd1Lit();
    s.vdd2 = port.vdd2Lit();
    s.pllLocked = port.pllLocked();
    return s;
}

// Call it only after a successful image read, on the bus: it takes whatever registerImage holds
// and cannot tell old bytes from new ones.
void AddImage(const BoardState& board, Status& s) {
    Bytes8 image;
    std::copy(board.registerImage, board.registerImage + 8, image.begin());
    // The raw bytes are kept along with what is decoded from them; Monitor::Next computes its
    // frequencies from this copy.
    s.registers = image;
    s.revision = Decode(fields::Revision, image.data());
    std::string part = IdentifyChipPart(image.data());
    // An empty name means that no part was identified. The field then stays None, while the
    // registers and the revision are still reported.
    if (!part.empty()) {
        s.part = part;
    }
}

// There is no thread or timer behind it: each call of Next waits, polls once in the calling thread
// and returns the sample. A script that stops iterating therefore stops the polling too.
class Monitor {
public:
    Monitor(std::shared_ptr<Board> board, double interval, std::optional<long> count,
            std::optional<std::string> finText)
        : m_board(std::move(board)), m_interval(interval), m_count(count),
          m_finText(std::move(finText)), m_start(std::chrono::steady_clock::now()) {}

    Sample Next() {
        // Comes before the wait, so the loop ends right after the last sample and not one interval
        // later. A count of 0 stops at the first call, and without a count this never ends the
        // loop.
        if (m_count && m_taken >= *m_count) {
            throw py::stop_iteration();
        }
        // The first sample is taken at once. Later ones are due at start + interval x m_taken, so
        // delays do not add up: with an interval of 2 s the third call has m_taken = 2 and is due
        // 4 s after the start.
        if (m_taken > 0) {
            // Samples keep to their times; the wait is Python's, so Ctrl-C ends it at once.
            auto due =
                m_start + std::chrono::duration<double>(m_interval * static_cast<double>(m_taken));
            std::chrono::duration<double> left = due - std::chrono::steady_clock::now();
            // When the time has already passed, the next poll follows without a pause until the
            // samples have caught up. With an interval of 2 s, a call at 5 s for the sample due at
            // 4 s has -1 s left and does not sleep.
            if (left.count() > 0) {
                // Sleeps outside OnBus, so other threads can use the board between samples.
                py::module_::import("time").attr("sleep")(left.count());
            }
        }
        // Counted after the wait but before the poll: an interrupted sleep uses up no sample,
        // while a poll that throws does, and the next call moves on to the following due time.
        ++m_taken;
        Sample sample;
        // The GIL is released in this block, so it may touch only C++ values. That is why the
        // input frequency was turned into a std::string beforehand.
        OnBus(*m_board, [&] {
            // Checked at every tick, because the script may close the board between two samples.
            m_board->CheckOpen("monitor");
            // Passes the device asked for, not the one that opened: when none was named, a
            // reconnect may take the first board that opens.
            TickResult tick = PollBoard(BlockingWait, {}, m_board->requested(), m_board->state());
            // Taken after the poll, so it includes the transfers and any wait for the bus, and
            // lies somewhat after the due time.
            sample.time =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
            sample.reconnected = tick.reconnected;
            sample.status = FromPort(m_board->state(), tick.port);
            // A silent chip or a lost link is reported as an outcome and does not raise, so the
            // iteration goes on and a later tick can recover.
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
            // Without a fresh image the chip's fields stay None, so an image left from an earlier
            // tick is never shown as current.
            if (tick.imageRead) {
                AddImage(m_board->state(), sample.status);
                if (m_finText) {
                    // The registers can be dereferenced here because AddImage has just set them;
                    // keep the two calls in this order.
                    sample.frequencies = Compute(*sample.status.registers, *m_finText);
                }
            }
        });
        return sample;
    }

private:
    // Shared ownership keeps the board object alive while the iterator exists, even if the script
    // drops its own reference.
    std::shared_ptr<Board> m_board;
    double m_interval;
    // Empty means no limit.
    std::optional<long> m_count;
    std::optional<std::string> m_finText;
    // Set when monitor() is called, not at the first sample, so a late first call of next() makes
    // the following samples catch up.
    std::chrono::steady_clock::time_point m_start;
    long m_taken = 0;
};

// Turns a failed step into an exception that carries the step's text. It is called inside OnBus,
// where the throw also gives the bus back and takes the GIL again on its way out.
void CheckSteps(const char* operation, const StepResult& steps) {
    if (!steps.ok()) {
        throw BoardFailure{operation, steps.failedStep};
    }
}
} // namespace

// Adds to a class object the caller has already created. The bound lambdas share one pattern:
// arguments are checked with the GIL held, OnBus does the transfers and returns plain C++ values,
// and pybind11 converts those once the GIL is back.
void BindBoard(py::module_& m, BoardClass& board) {
    // The classes first, so that the signatures below name them as Python does.
    py::class_<Status>(m, "Status", "The board's state, as `clockbench-cli status` shows it.")
        .def_readonly("chip_address", &Status::chipAddress)
        .def_readonly("part", &Status::part)
        .def_readonly("revision", &Status::revision)
        .def_property_readonly("registers",
                               [](const Status& s) -> std::optional<py::bytes> {
                                   // Converted by hand because pybind11 would turn the std::array
                                   // into a list of ints; a script gets bytes, or None when the
                                   // registers were not read.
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
        .def("__repr__", [](py::object s) {
            // The registers are left out of the text, though the attribute exists.
            return Repr(s, "Status",
                        {"chip_address", "part", "revision", "power", "i2c_switch", "avdd", "vdd1",
                         "vdd2", "pll_locked"});
        });

    // The object is a snapshot: its properties parse or copy the stored texts and never go back to
    // the board.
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
                                   // A new dict is built at each access, so a script that changes
                                   // it does not alter the object.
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
        .def_property_readonly(
            "vco_mhz", [](const Frequencies& f) { return f.plan.vcoMhz; },
            "2 x Fin x N / M with the PLL enabled and a frequency above 0, else None.")
        .def_property_readonly(
            "vco_warning",
            [](const Frequencies& f) -> std::optional<std::string> {
                // An empty line means there is no warning; as None it can be tested with "is
                // None".
                if (f.plan.vcoWarning.empty()) {
                    return std::nullopt;
                }
                return f.plan.vcoWarning;
            },
            "The block-diagram page's line when the VCO is outside the range of the chip's "
            "inductor (the setting cannot lock), else None.")
        .def_property_readonly("outputs_enabled",
                               [](const Frequencies& f) {
                                   // Sized from the array itself, so the tuple follows it if the
                                   // number of outputs changes.
                                   py::tuple t(f.plan.outputEnabled.size());
                                   for (std::size_t i = 0; i < f.plan.outputEnabled.size(); ++i) {
                                       t[i] = py::bool_(f.plan.outputEnabled[i]);
                                   }
                                   return t;
                               })
        .def("__repr__", [](py::object f) {
            return Repr(f, "Frequencies",
                        {"p0_mhz", "p1_mhz", "out10_mhz", "p0_text", "p1_text", "out10_text"});
        });

    py::class_<Sample>(m, "Sample", "One tick of the monitor.")
        .def_readonly("time", &Sample::time)
        .def_readonly("outcome", &Sample::outcome)
        .def_readonly("reconnected", &Sample::reconnected)
        .def_readonly("status", &Sample::status)
        .def_readonly("frequencies", &Sample::frequencies)
        .def("__repr__", [](py::object s) {
            // Status and Frequencies appear through their own __repr__, nested in this text;
            // missing frequencies show as None.
            return Repr(s, "Sample", {"time", "outcome", "reconnected", "status", "frequencies"});
        });

    py::class_<Monitor>(m, "Monitor", "The iterator monitor() returns.")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &Monitor::Next);

    // Leaving a with block closes the board as well. __exit__ returns None, so an exception raised
    // in the block still reaches the script.
    board.def("close", &Board::Close, "Closes the board; later calls do nothing.")
        .def_property_readonly("closed", &Board::closed)
        .def_property_readonly("device", &Board::device,
                               "The device that opened, as devices() lists it.")
        .def("__enter__", [](std::shared_ptr<Board> self) { return self; })
        .def("__exit__", [](Board& self, py::args) { self.Close(); })
        .def("__repr__", [](const Board& self) {
            // Uses only the stored name and the open flag and takes no bus, so printing a board
            // does not wait for a running transfer. The name remains after closing.
            return std::string("<clockbench.Board ") + self.device() +
                   (self.closed() ? " closed>" : ">");
        });

    board.def(
        "status",
        [](Board& self) {
            return OnBus(self, [&] {
                self.CheckOpen("status");
                BoardStatus bs = ReadBoardStatus(self.state());
                // Without port 0 there are no switch or supply states to report, so this is an
                // error; a missing register image is not, and only leaves the chip's fields empty.
                if (!bs.port.port0) {
                    throw BoardFailure{"status", "reading port 0"};
                }
                Status s = FromPort(self.state(), bs.port);
                if (bs.imageRead) {
                    AddImage(self.state(), s);
                }
                return s;
            });
        },
        "The board's state from one read of the registers and one of port 0; the chip's parts "
        "are None when it did not answer (e.g. with the power off).");

    board.def(
        "frequencies",
        [](Board& self, py::object fin) {
            // Done before the register read, so a bad frequency raises without any traffic to the
            // chip.
            std::string finText = FinText(fin);
            Bytes8 image = ReadImage(self, "frequencies");
            // Runs after ReadImage has given the bus back, on the copy it returned.
            return Compute(image, finText);
        },
        py::arg("fin_mhz"),
        "The block-diagram page's outputs for the chip's registers and the input frequency: "
        "MHz as a number, or as the text of the page's box, read as the page reads it "
        "(\"12.5MHz\" is 12.5, \"\" the empty box).");

    board.def(
        "monitor",
        [](std::shared_ptr<Board> self, double interval, std::optional<long> count,
           std::optional<py::object> fin) {
            // Written as a negated comparison so that NaN is refused too; "interval < 0" would let
            // it through.
            if (!(interval >= 0)) {
                throw py::value_error("interval must be 0 or more seconds");
            }
            if (count && *count < 0) {
                throw py::value_error("count must be 0 or more");
            }
            std::optional<std::string> finText;
            // None means that no frequencies are computed, while "" still computes them, for an
            // empty box.
            if (fin && !fin->is_none()) {
                finText = FinText(*fin);
            }
            // Nothing is sent yet. On a closed board this call succeeds and the first next()
            // raises.
            return Monitor(std::move(self), interval, count, std::move(finText));
        },
        py::arg("interval") = 1.0, py::arg("count") = py::none(), py::arg("fin_mhz") = py::none(),
        "The block-diagram page's tick every `interval` seconds, `count` times (None: until "
        "stopped), as Sample objects; reconnects after a lost link as the page does.");

    board.def_property(
        "clock",
        [](Board& self) {
            return OnBus(self, [&] {
                self.CheckOpen("clock");
                // Answers from the stored choice without a transfer, but still under the bus lock,
                // as another thread may be changing the clock.
                return self.state().fastClock ? 400 : 100;
            });
        },
        [](Board& self, int khz) {
            // Refused before the bus is taken, so a wrong value neither waits for a running
            // operation nor changes the clock.
            if (khz != 400 && khz != 100) {
                throw py::value_error("clock must be 400 or 100 (kHz)");
            }
            OnBus(self, [&] {
                self.CheckOpen("clock");
                if (!ChooseBusClock(khz == 400, self.state())) {
                    throw BoardFailure{"clock", "reading port 3 (the chip's address pins); the "
                                                "chip address was kept"};
                }
            });
        },
        "The I2C clock for the chip, 400 or 100 (kHz), chosen as the I2C page does.");

    board.def_property_readonly(
        "chip_address",
        [](Board& self) {
            // Reads a stored value, with the lock because operations on other threads use the same
            // state.
            return OnBus(self, [&] {
                self.CheckOpen("chip_address");
                return static_cast<unsigned>(self.state().chipAddress);
            });
        },
        "The chip's I2C address (0xD0..0xD3), from the board's address pins.");

    board.def(
        "power",
        [](Board& self, bool on) -> std::optional<std::string> {
            return OnBus(self, [&]() -> std::optional<std::string> {
                self.CheckOpen("power");
                if (!on) {
                    // The name given here becomes the operation in the error, so a script can tell
                    // a failed "power off" from a failed "power on".
                    CheckSteps("power off", SwitchPowerOff(self.state()));
                    return std::nullopt;
                }
                PowerOnResult r = SwitchPowerOn(BlockingWait, self.state());
                // The steps are checked before the image: if the sequence itself failed, the error
                // names that step and not the register read that depends on it.
                CheckSteps("power on", r.steps);
                if (!r.imageRead) {
                    throw BoardFailure{"power on", "the chip did not answer the register read "
                                                   "after power-up"};
                }
                return r.chipPart;
            });
        },
        py::arg("on"),
        "The 1.8 V power switch of the block-diagram page. On runs the power-up sequence, reads "
        "the registers and returns the chip's part; off returns None.");
    board.def(
        "i2c_switch",
        [](Board& self, bool on) {
            OnBus(self, [&] {
                // Only the chosen branch of each conditional runs, so one call makes one switch
                // operation, and the error names the same direction.
                self.CheckOpen("i2c_switch");
                CheckSteps(on ? "i2c-switch on" : "i2c-switch off",
                           on ? SwitchI2cOn(self.state()) : SwitchI2cOff(self.state()));
            });
        },
        py::arg("on"), "The chip's I2C switch of the block-diagram page.");
    board.def(
        "force_pll_lock",
        [](Board& self, bool on) {
            OnBus(self, [&] {
                self.CheckOpen("force_pll_lock");
                // A false result becomes an exception, so a return without an error means that the
                // operation reported success.
                if (!SetForcePllLock(on, self.state())) {
                    throw BoardFailure{"force pll lock", "writing the registers"};
                }
            });
        },
        py::arg("on"), "The block-diagram page's Force PLL Lock check box.");
}

} // namespace cbpy
