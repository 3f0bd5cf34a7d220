// SPDX-License-Identifier: MIT
// list and status: which boards there are, and how the one in use stands.
#include "cli/arguments.h"
#include "cli/command.h"
#include "cli/format.h"
#include "cli/numbers.h"
#include "cli/session.h"
#include "cli/vco_report.h"
#include "model/bus_addressing.h"
#include "model/register_image.h"
#include "ops/board_link.h"
#include "ops/frequency_plan.h"

#include <pyxalink/pyxalink.h>

#include <vector>

namespace {

// Defines the list and status commands. Each prepare function checks its arguments first and
// returns either a usage error or a Prepared whose lambda does the work later, with the Session it
// is given. The list action prints device paths without needing a board. The status action takes
// one reading, prints it as JSON or as text, and only then decides the exit status, so a partial
// reading is still shown before a failure is reported.
constexpr char kListHelp[] =
    "Every bridge the library would try, in its order (USB bridges, then simulated boards), one\n"
    "per line, as -d takes them. Opens none. --json: [{\"path\": ..., \"kind\": "
    "\"usb\"|\"socket\"}].\n";

// No known options are passed to the scan, so any option or word among the arguments ends in a
// usage error.
Prepared PrepareList(const Invocation& in) {
    if (std::string error = OptionsOnlyError(ScanArguments(in.args)); !error.empty()) {
        return Prepared::Usage(error);
    }
    Prepared prepared;
    prepared.needsBoard = false;
    prepared.run = [](Session& session) {
        // A listing that yields no value is treated like an empty one: "[]" in JSON, no lines in
        // text, and a normal exit either way.
        const std::vector<std::string> paths =
            ListDevicePaths().value_or(std::vector<std::string>{});
        if (session.json()) {
            JsonWriter json;
            json.BeginArray();
            for (const std::string& path : paths) {
                json.BeginObject().Key("path").String(path);
                json.Key("kind").String(path.starts_with("usb:") ? "usb" : "socket");
                json.EndObject();
            }
            json.EndArray();
            session.PrintJson(json);
        } else {
            for (const std::string& path : paths) {
                session.Print(path);
            }
        }
        return static_cast<int>(kExitDone);
    };
    return prepared;
}

// The scan hands the name to getopt_long as a C string, so it must be a view of a whole literal.
constexpr CommandOption kStatusOptions[] = {{"--fin", true}};

constexpr char kStatusHelp[] =
    "The chip's address (from port 3), the part, the revision, the 1.8 V power and I2C switch,\n"
    "the AVDD, VDD1 and VDD2 lamps and PLL lock, from one register read and one port-0 read.\n"
    "\n"
    "  --fin MHZ   input frequency: also the VCO, and on stderr the block-diagram page's\n"
    "              warning when it is outside the range of the chip's inductor\n";

const char* OnOff(bool on) {
    return on ? "on" : "off";
}

Prepared PrepareStatus(const Invocation& in) {
    const ScannedArguments scanned = ScanArguments(in.args, kStatusOptions);
    if (std::string error = OptionsOnlyError(scanned); !error.empty()) {
        return Prepared::Usage(error);
    }
    const std::optional<std::string> fin = scanned.value("--fin");
    if (fin) {
        // Parsed here only to refuse a bad frequency before the board is opened; the action gets
        // the text itself and passes that to ComputeFrequencyPlan.
        if (const FrequencyArgument f = ParseFrequencyArgument("--fin", *fin); !f.value) {
            return Prepared::Usage(f.error);
        }
    }
    Prepared prepared;
    // `fin` is captured by value because the action runs after this function has returned.
    prepared.run = [fin](Session& session) {
        const BoardStatus status = ReadBoardStatus();
        const PortStatus& port = status.port;
        const bool portRead = port.port0.has_value();
        const std::string part = status.imageRead ? IdentifyChipPart(RegisterImage) : "";
        // Decoded whether or not the image was read, so each use below tests imageRead first.
        const unsigned revision = Decode(fields::Revision);
        // The VCO only from an image read now and a frequency given.
        FrequencyPlan plan;
        // When either is absent the plan stays default-constructed, and it is still handed to the
        // VCO functions below.
        if (fin && status.imageRead) {
            plan = ComputeFrequencyPlan(RegisterImage, *fin);
        }
        if (session.json()) {
            JsonWriter json;
            json.BeginObject().Key("chip_address").Int(g_chipAddress);
            json.Key("part");
            // What was not read becomes null rather than being left out, so the document keeps the
            // same keys for its readers.
            status.imageRead ? json.String(part) : json.Null();
            json.Key("revision");
            status.imageRead ? json.Int(revision) : json.Null();
            json.Key("port0");
            portRead ? json.Int(*port.port0) : json.Null();
            // Unlike the text output, the JSON carries these flags even without a port-0 reading;
            // "port0" being null is what tells a reader that they rest on none.
            json.Key("power").Bool(port.powerOn()).Key("i2c_switch").Bool(port.i2cSwitchClosed());
            json.Key("supplies").BeginObject();
            json.Key("AVDD").Bool(port.avddLit()).Key("VDD1").Bool(port.vdd1Lit());
            json.Key("VDD2").Bool(port.vdd2Lit()).EndObject();
            json.Key("pll_lock").Bool(port.pllLocked());
            WriteVcoJson(json, plan);
            json.EndObject();
            session.PrintJson(json);
        } else {
            session.Print("chip address: " + FormatByte(static_cast<std::uint8_t>(g_chipAddress)));
            session.Print("part: " + (status.imageRead ? part : std::string("unknown")));
            session.Print("revision: " +
                          (status.imageRead ? std::to_string(revision) : std::string("unknown")));
            // Without a port-0 reading the switch, lamp and lock lines are left out, and the
            // failure at the end says why.
            if (portRead) {
                session.Print(std::string("power: ") + OnOff(port.powerOn()));
                session.Print(std::string("i2c switch: ") + OnOff(port.i2cSwitchClosed()));
                session.Print(std::string("AVDD: ") + OnOff(port.avddLit()));
                session.Print(std::string("VDD1: ") + OnOff(port.vdd1Lit()));
                session.Print(std::string("VDD2: ") + OnOff(port.vdd2Lit()));
                session.Print(std::string("PLL lock: ") +
                              (port.pllLocked() ? "locked" : "unlocked"));
            }
            PrintVco(session, plan);
        }
        NoteVcoWarning(session, "status", plan);
        // With its power off or its switch open the chip cannot answer: that is its status, not
        // a failure.
        const bool chipCut = portRead && (!port.powerOn() || !port.i2cSwitchClosed());
        // Example: with the power off and no register read, chipCut is true and the command goes
        // on to a normal exit; with power on and the switch closed, the same missing read is a
        // failure. chipCut needs a port-0 reading, so when both reads fail this branch reports it.
        if (!status.imageRead && !chipCut) {
            return session.Fail("status", portRead ? "the chip did not answer the register read"
                                                   : "neither the chip nor port 0 answered");
        }
        // Reached without a port reading only when the register read succeeded; half a status
        // still counts as a failure.
        if (!portRead) {
            return session.Fail("status", "the board did not answer the port-0 read");
        }
        return static_cast<int>(kExitDone);
    };
    return prepared;
}

// Constructing these objects during static initialization is what adds the commands to the table.
// The table's copy keeps views and pointers, so the texts they refer to must last as long as the
// program, as these literals and constexpr arrays do.
const CommandRegistration kList{
    {"list", "", "the boards the library would try, in its order", kListHelp, &PrepareList}};
const CommandRegistration kStatus{{"status", "[--fin MHZ]",
                                   "address, part, switches, supplies, PLL lock", kStatusHelp,
                                   &PrepareStatus}};

} // namespace
