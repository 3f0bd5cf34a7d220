// SPDX-License-Identifier: MIT
// list and status: which boards there are, and how the one in use stands.
#include "cli/arguments.h"
#include "cli/command.h"
#include "cli/format.h"
#include "cli/numbers.h"
#include "cli/registers_json.h"
#include "cli/session.h"
#include "cli/vco_report.h"
#include "model/bus_addressing.h"
#include "model/register_image.h"
#include "ops/board_link.h"
#include "ops/diagram_texts.h"

#include <pyxalink/pyxalink.h>

#include <string_view>
#include <vector>

namespace {

// Registers two commands whose prepare functions check the arguments and return an action to be
// run later with the session. The list action needs no board and prints the paths the library
// reports. The status action takes one board reading, made of a register image and a port-0 byte,
// either of which may be absent, and prints what there is before it decides the exit status. Both
// build either a JSON document or plain lines from the same values.
constexpr char kListHelp[] =
    "Every bridge the library would try, in its order (USB bridges, then simulated boards), one\n"
    "per line, as -d takes them. Opens none. --json: {\"devices\": [{\"path\": ..., \"kind\": "
    "\"usb\"|\"socket\", \"path_hex\": ...}]}; path_hex is the path's bytes in hex, also where\n"
    "path cannot show them (bytes that are not UTF-8 read U+FFFD there).\n";

// A path is bytes: JSON's text turns those that are not UTF-8 into U+FFFD, so the bytes go
// along as hex, two lower-case digits each, from which a script takes the path it opens.
std::string HexOfBytes(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // The cast comes first because char may be signed: a byte such as 0xc3 would otherwise be
        // negative and index before the table. As unsigned it gives 12 and 3, so "c3".
        const auto b = static_cast<unsigned char>(c);
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

Prepared PrepareList(const Invocation& in) {
    // With no known options passed, the scan refuses every option, and OptionsOnlyError refuses
    // the first word too, so only an empty argument list gets through.
    if (std::string error = OptionsOnlyError(ScanArguments(in.args)); !error.empty()) {
        return Prepared::Usage(error);
    }
    Prepared prepared;
    // Must be cleared, since the default is true and the board would then be opened before the
    // listing.
    prepared.needsBoard = false;
    prepared.run = [](Session& session) {
        // No result from the library is treated like an empty list: JSON gets an empty array, text
        // mode prints nothing, and the exit status is still kExitDone.
        const std::vector<std::string> paths =
            ListDevicePaths().value_or(std::vector<std::string>{});
        if (session.json()) {
            Json devices = Json::array();
            for (const std::string& path : paths) {
                // The kind comes from the prefix alone: a path without "usb:" in front is reported
                // as a socket.
                devices.push_back({{"path", path},
                                   {"kind", path.starts_with("usb:") ? "usb" : "socket"},
                                   {"path_hex", HexOfBytes(path)}});
            }
            session.PrintJson({{"devices", std::move(devices)}});
        } else {
            for (const std::string& path : paths) {
                session.Print(path);
            }
        }
        return static_cast<int>(kExitDone);
    };
    return prepared;
}

// ScanArguments passes name.data() + 2 to getopt_long as a C string, so a name here has to be a
// literal that ends in NUL.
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
    // The frequency is parsed here only to turn a bad one into a usage error before the board is
    // opened. The number is dropped, and the action hands the typed text to ComputeDiagramTexts.
    if (fin) {
        if (const FrequencyArgument f = ParseFrequencyArgument("--fin", *fin); !f.value) {
            return Prepared::Usage(f.error);
        }
    }
    Prepared prepared;
    // Captures fin by value: the scan it came from is a local of this function and is gone when
    // the action runs.
    prepared.run = [fin](Session& session) {
        const BoardStatus status = ReadBoardStatus();
        const PortStatus& port = status.port;
        // The two reads succeed or fail separately, so portRead guards everything taken from port
        // 0 and status.imageRead everything taken from the registers.
        const bool portRead = port.port0.has_value();
        const std::string part = status.imageRead ? IdentifyChipPart(RegisterImage) : "";
        // Decoded even when the image was not read, so the value may be shown only behind
        // status.imageRead, as both outputs below do.
        const unsigned revision = Decode(fields::Revision);
        // The VCO only from an image read now and a frequency given.
        DiagramTexts plan;
        if (fin && status.imageRead) {
            plan = ComputeDiagramTexts(RegisterImage, *fin);
        }
        if (session.json()) {
            // What was not read is null: a chip that did not answer has no part, a port that
            // did not answer no switches.
            const auto fromPort = [&](bool value) {
                // Both arms are Json so that the conditional has one type. Null keeps "not read"
                // apart from false, which means off, open or unlocked.
                return portRead ? Json(value) : Json(nullptr);
            };
            Json document = {
                {"chip_address", g_chipAddress},
                {"part", status.imageRead ? Json(part) : Json(nullptr)},
                {"revision", status.imageRead ? Json(revision) : Json(nullptr)},
                {"port0", portRead ? Json(*port.port0) : Json(nullptr)},
                {"power", fromPort(port.powerOn())},
                {"i2c_switch", fromPort(port.i2cSwitchClosed())},
                {"supplies", SuppliesJson(portRead, port)},
                {"pll_lock", fromPort(port.pllLocked())},
            };
            WriteVcoJson(document, plan);
            session.PrintJson(document);
        } else {
            session.Print("chip address: " + FormatByte(static_cast<std::uint8_t>(g_chipAddress)));
            session.Print("part: " + (status.imageRead ? part : std::string("unknown")));
            session.Print("revision: " +
                          (status.imageRead ? std::to_string(revision) : std::string("unknown")));
            // Text mode leaves these lines out when the port was not read, whereas the JSON
            // document keeps its keys and sets them to null.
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
        // Called for both output forms, and before the failure checks, so a warning is not lost
        // when the command then fails.
        NoteVcoWarning(session, "status", plan);
        // With its power off or its switch open the chip cannot answer: that is its status, not
        // a failure.
        const bool chipCut = portRead && (!port.powerOn() || !port.i2cSwitchClosed());
        if (!status.imageRead && !chipCut) {
            return session.Fail("status", portRead ? "the chip did not answer the register read"
                                                   : "neither the chip nor port 0 answered");
        }
        // Reached without a port only when the image was read, because the check above has already
        // returned if both were missing. The chip's part and revision have been printed by then.
        if (!portRead) {
            return session.Fail("status", "the board did not answer the port-0 read");
        }
        // The lambda's return type is deduced, so each return must have the same type; the cast
        // matches the int that Fail returns.
        return static_cast<int>(kExitDone);
    };
    return prepared;
}

// Nothing refers to this object by name. Constructing it is what puts the command in the table.
const CommandRegistration kList{
    {"list", "", "the boards the library would try, in its order", kListHelp, &PrepareList}};
const CommandRegistration kStatus{{"status", "[--fin MHZ]",
                                   "address, part, switches, supplies, PLL lock", kStatusHelp,
                                   &PrepareStatus}};

} // namespace
