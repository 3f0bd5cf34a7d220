// SPDX-License-Identifier: MIT
// plan(): the divider planner of `clockbench-cli plan`, without a board.
#include "ops/divider_plan.h"
#include "ops/frequency_input.h"
#include "python/bindings.h"

#include <pybind11/stl.h>

#include <optional>
#include <string>

namespace py = pybind11;

namespace cbpy {

namespace {

// A frequency as the command line takes it: a decimal, read exactly as written; a float
// through its shortest repr, which is the decimal it was written as (or, for a computed one
// such as 100 / 3, rounded to the planner's resolution).
DecimalMhz FrequencyArgument(py::handle value, const char* what) {
    // Each accepted type is turned into text, so that strings, integers and floats all pass
    // through the one parser, ReadFrequencyMhz, and meet the same rules.
    std::string text;
    if (py::isinstance<py::str>(value)) {
        // A string goes on unchanged, without passing through a double, so no digit is lost on the
        // way.
        text = value.cast<std::string>();
    } else if (py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value)) {
        // Python's bool is a subclass of int, so True would pass the integer test; it is excluded
        // and ends in the TypeError below.
        text = py::str(value).cast<std::string>();
    } else if (py::isinstance<py::float_>(value)) {
        // For a plain float, repr gives the shortest decimal that reads back as the same double:
        // 156.25 becomes "156.25".
        text = py::repr(value).cast<std::string>();
    } else {
        throw py::type_error(std::string(what) + " takes a number of MHz");
    }
    const FrequencyInput read = ReadFrequencyMhz(text);
    if (!read.value) {
        // repr puts quotes around a string argument, so the message shows whether text or a number
        // was passed.
        throw py::value_error(std::string(what) + " " + py::repr(value).cast<std::string>() +
                              " is " + read.problem);
    }
    return *read.value;
}

struct Plan {
    // Held by value, so the result belongs to the Python object and needs nothing from the call
    // that made it.
    DividerPlan plan;
};

} // namespace

// Needs the module but no Board class, since planning makes no transfer. Setting is registered
// before Plan so that the signature of Plan.settings can name it.
void BindPlan(py::module_& m) {
    py::class_<DividerSetting>(m, "Setting", "One divider setting of a plan.")
        .def_readonly("m", &DividerSetting::m)
        .def_readonly("n", &DividerSetting::n)
        .def_readonly("p0", &DividerSetting::p0)
        .def_property_readonly("p1",
                               [](const DividerSetting& s) -> std::optional<int> {
                                   // A p1 of 0 stands for no second output and becomes None in
                                   // Python. The p1_mhz and p1_ppm properties test the same
                                   // member, so the three are None together.
                                   return s.p1 ? std::optional<int>(s.p1) : std::nullopt;
                               })
        .def_property_readonly("codes",
                               [](const DividerSetting& s) {
                                   py::dict c;
                                   // These are register codes, not divisors, under keys spelled
                                   // like the register fields, the form in which set() takes a
                                   // mapping. Without a second output the P1 key is left out, so
                                   // no P1 code is offered for writing.
                                   c["Divider M"] = s.codeM;
                                   c["Divider N"] = s.codeN;
                                   c["Divider P0"] = s.codeP0;
                                   if (s.p1) {
                                       c["Divider P1"] = s.codeP1;
                                   }
                                   return c;
                               })
        .def_readonly("p0_mhz", &DividerSetting::outP0)
        .def_readonly("p0_ppm", &DividerSetting::errorP0)
        .def_property_readonly("p1_mhz",
                               [](const DividerSetting& s) -> std::optional<double> {
                                   return s.p1 ? std::optional(s.outP1) : std::nullopt;
                               })
        .def_property_readonly("p1_ppm",
                               [](const DividerSetting& s) -> std::optional<double> {
                                   return s.p1 ? std::optional(s.errorP1) : std::nullopt;
                               })
        .def_readonly("worst_ppm", &DividerSetting::worstPpm)
        .def_readonly("pll_mhz", &DividerSetting::pllMhz)
        .def_readonly("vco_mhz", &DividerSetting::vcoMhz)
        .def_property_readonly(
            "inductors", [](const DividerSetting& s) { return py::tuple(py::cast(s.inductors)); })
        .def_readonly("vco_margin_mhz", &DividerSetting::marginMhz)
        .def("__repr__", [](const DividerSetting& s) {
            // The doubles go through Python's repr because std::to_string always prints six
            // decimals: 0.5 would show as 0.500000, and a very small error as zero.
            std::string text = "Setting(m=" + std::to_string(s.m) + ", n=" + std::to_string(s.n) +
                               ", p0=" + std::to_string(s.p0);
            if (s.p1) {
                text += ", p1=" + std::to_string(s.p1);
            }
            return text + ", worst_ppm=" + py::repr(py::float_(s.worstPpm)).cast<std::string>() +
                   ", vco_mhz=" + py::repr(py::float_(s.vcoMhz)).cast<std::string>() +
                   ", inductors=" + py::repr(py::tuple(py::cast(s.inductors))).cast<std::string>() +
                   ")";
        });

    // `settings` returns a copy, so each access builds a new list, and changing that list in a
    // script leaves the Plan as it was.
    py::class_<Plan>(m, "Plan", "What plan() found.")
        .def_property_readonly("settings", [](const Plan& p) { return p.plan.settings; })
        .def_property_readonly("met", [](const Plan& p) { return p.plan.met; })
        .def_property_readonly("lockable", [](const Plan& p) { return p.plan.lockable; })
        .def("__repr__", [](const Plan& p) {
            return "<clockbench.Plan met=" + std::string(p.plan.met ? "True" : "False") +
                   " settings=" + std::to_string(p.plan.settings.size()) + ">";
        });

    m.def(
        "plan",
        [](const py::object& fin, const py::object& p0, const py::object& p1, const py::object& ppm,
           bool anyVco) {
            DividerTargets t;
            t.fin = FrequencyArgument(fin, "fin_mhz");
            t.p0 = FrequencyArgument(p0, "p0_mhz");
            // With None, t.p1 keeps its default and no second target is read.
            if (!p1.is_none()) {
                t.p1 = FrequencyArgument(p1, "p1_mhz");
            }
            // A whole number of parts per million; the limit of 1,000,000 is 100 percent.
            t.ppm = IntArgument(ppm, 0, 1'000'000, "ppm");
            t.anyVco = anyVco;
            // Runs without OnBus, and this binding does not release the GIL during the search.
            return Plan{PlanDividers(t)};
        },
        py::arg("fin_mhz"), py::arg("p0_mhz"), py::arg("p1_mhz") = py::none(), py::kw_only(),
        py::arg("ppm") = 0, py::arg("any_vco") = false,
        "The divider settings `clockbench-cli plan` lists, best first: within `ppm` of the "
        "targets with the VCO (2 x Fin x N / M) inside an inductor's range (any VCO with "
        "any_vco=True); when none meets the bound (met is False), the nearest.");
}

} // namespace cbpy
