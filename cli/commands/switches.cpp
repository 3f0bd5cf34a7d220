// SPDX-License-Identifier: MIT
// power on|off and i2c-switch on|off: the block-diagram page's switch clicks.
#include "cli/arguments.h"
#include "cli/command.h"
#include "cli/session.h"
#include "ops/board_power.h"

namespace {

// Turns the words after `power` and `i2c-switch` into an action that runs later. Each prepare
// function parses its arguments through OnOff and returns either a usage message or a Prepared
// whose run closure holds the board calls, so a typing error ends before a switch is touched. When
// run, the closure calls the board operation and passes its StepResult to Report, which turns a
// failed step into a message and an exit status. Switched adds the JSON state on success; power on
// reports by itself because it also has a part to print.
constexpr char kPowerHelp[] =
    "  on   the 1.8 V power on, then the I2C switch cycled while the supplies settle (three\n"
    "       waits of 125 ms), then one register read; prints the part it finds\n"
    "  off  the power off\n";

constexpr char kI2cSwitchHelp[] = "  on   the I2C switch to the chip closed\n"
                                  "  off  the I2C switch open (the chip no longer answers)\n";

// "on" or "off", or a usage message.
std::optional<bool> OnOff(const Invocation& in, std::string& error) {
    const ScannedArguments scanned = ScanArguments(in.args);
    if (!scanned.error.empty()) {
        error = scanned.error;
    } else if (scanned.words.size() != 1 ||
               (scanned.words[0] != "on" && scanned.words[0] != "off")) {
        error = "give on or off";
    } else {
        return scanned.words[0] == "on";
    }
    return std::nullopt;
}

int Report(Session& session, std::string_view operation, const StepResult& steps) {
    if (!steps.ok()) {
        return session.Fail(operation, "the " + steps.failedStep + " failed");
    }
    return kExitDone;
}

// A switch that went as asked: nothing in text form, with --json the switch's new state.
int Switched(Session& session, std::string_view operation, const StepResult& steps, const char* key,
             bool on) {
    const int status = Report(session, operation, steps);
    // The new state is printed after success alone, so a failed step never claims that the switch
    // moved.
    if (status == kExitDone && session.json()) {
        session.PrintJson({{key, on}});
    }
    return status;
}

Prepared PreparePower(const Invocation& in) {
    std::string error;
    const std::optional<bool> on = OnOff(in, error);
    // This tests whether a word was parsed; the value itself is read with *on below.
    if (!on) {
        return Prepared::Usage(error);
    }
    Prepared prepared;
    if (!*on) {
        prepared.run = [](Session& s) {
            return Switched(s, "power off", SwitchPowerOff(), "power", false);
        };
        return prepared;
    }
    prepared.run = [](Session& s) {
        const PowerOnResult result = SwitchPowerOn(&BlockingWait);
        // The steps are judged before imageRead: a failed step is named in its own message rather
        // than as a missing answer from the chip.
        if (const int status = Report(s, "power on", result.steps); status != kExitDone) {
            return status;
        }
        if (!result.imageRead) {
            return s.Fail("power on", "the chip did not answer the register read after power-up");
        }
        if (s.json()) {
            s.PrintJson({{"power", true}, {"part", result.chipPart}});
        } else {
            s.Print("part: " + result.chipPart);
        }
        // The cast keeps the lambda's deduced return type int, the same as that of the status
        // returned above.
        return static_cast<int>(kExitDone);
    };
    return prepared;
}

Prepared PrepareI2cSwitch(const Invocation& in) {
    std::string error;
    const std::optional<bool> on = OnOff(in, error);
    if (!on) {
        return Prepared::Usage(error);
    }
    Prepared prepared;
    // The bool is captured by value, since the local optional is gone by the time run is called.
    prepared.run = [on = *on](Session& s) {
        return on ? Switched(s, "i2c-switch on", SwitchI2cOn(), "i2c_switch", true)
                  : Switched(s, "i2c-switch off", SwitchI2cOff(), "i2c_switch", false);
    };
    return prepared;
}

const CommandRegistration kPower{{"power", "on|off",
                                  "the board's 1.8 V power, with the power-up sequence", kPowerHelp,
                                  &PreparePower}};
const CommandRegistration kI2cSwitch{
    {"i2c-switch", "on|off", "the I2C switch to the chip", kI2cSwitchHelp, &PrepareI2cSwitch}};

} // namespace
