// SPDX-License-Identifier: MIT
// monitor: the block-diagram page's refresh tick as lines, for logging a board over time.
#include "cli/arguments.h"
#include "cli/command.h"
#include "cli/interrupt.h"
#include "cli/numbers.h"
#include "cli/registers_json.h"
#include "cli/session.h"
#include "model/register_image.h"
#include "ops/board_link.h"
#include "ops/diagram_texts.h"
#include "ops/divider_plan.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

// Polls the board at a fixed interval and prints one line, or one JSON object, for each tick.
// PrepareMonitor checks the options and builds a run function that loops over SleepUntil,
// PollBoard and PrintTick. The due time is kept on the monotonic clock and the printed time comes
// from the wall clock, so setting the system time does not disturb the rhythm. The loop ends on
// the requested count, on an interrupt, or when stdout has failed.
constexpr CommandOption kOptions[] = {{"--interval", true}, {"--count", true}, {"--fin", true}};

constexpr char kHelp[] =
    "Every interval the page's tick: the register read and the status port read, and when the\n"
    "link is lost the page's reconnect with its power-up. One line each: the local time, PLL\n"
    "lock, the AVDD, VDD1 and VDD2 lamps and, with --fin, the three output frequencies. Runs\n"
    "until Ctrl-C or COUNT lines. --json: one JSON object per line, every line with the same\n"
    "keys (null where the tick read nothing): time (ISO 8601, local, with milliseconds and\n"
    "zone), outcome, reconnected, in_use, pll_lock, supplies, frequencies.\n"
    "\n"
    "  --interval MS  time between ticks (default 1000, the page's)\n"
    "  --count N      stop after N lines\n"
    "  --fin MHZ      input frequency for the frequencies\n";

// "2026-12-25T21:04:05.123+01:00": local time, so that a log reads as the wall clock, with the
// zone, so that it still says when.
std::string LocalTime() {
    timespec now{};
    // One reading of the clock supplies both the seconds and the milliseconds. Two readings could
    // fall on either side of a second and give a time that is off by almost one.
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char seconds[32];
    std::strftime(seconds, sizeof seconds, "%Y-%m-%dT%H:%M:%S", &local);
    char zone[8];
    std::strftime(zone, sizeof zone, "%z", &local); // "+0100"
    char millis[24];
    // Integer division cuts off and does not round, so 999,999,999 ns gives ".999" and cannot
    // spill over into a fourth digit.
    std::snprintf(millis, sizeof millis, ".%03ld", now.tv_nsec / 1'000'000L);
    const std::string offset = zone;
    // strftime writes the zone without a colon, so it is split after the sign and hour: "+0100"
    // becomes "+01" and "00", joined as "+01:00".
    return std::string(seconds) + millis + offset.substr(0, 3) + ":" + offset.substr(3, 2);
}

// These words are the JSON "outcome" values. LinkLost and a value outside the enum share the last
// return.
const char* OutcomeName(TickOutcome outcome) {
    switch (outcome) {
    case TickOutcome::Refreshed:
        return "refreshed";
    case TickOutcome::ChipSilent:
        return "chip_silent";
    case TickOutcome::LinkLost:
        break;
    }
    return "link_lost";
}

// Prints a line for every tick, failed ones included, so gaps in the link show up in the log. The
// port status is used only when the tick was refreshed.
void PrintTick(Session& session, const TickResult& tick, const std::string& fin, double finMhz) {
    const bool refreshed = tick.outcome == TickOutcome::Refreshed;
    // The frequencies need all three: a refreshed tick, registers read in this very tick, and an
    // input frequency. Without the imageRead test, values computed from an older register image
    // could be printed as current.
    const bool frequencies = refreshed && tick.imageRead && !fin.empty();
    DiagramTexts plan;
    if (frequencies) {
        plan = ComputeDiagramTexts(RegisterImage, fin);
    }
    const PortStatus& port = tick.port;
    if (session.json()) {
        // All keys are present on every line, with null for what was not read, so a reader of the
        // stream need not test for missing ones.
        session.PrintJson({
            {"time", LocalTime()},
            {"outcome", OutcomeName(tick.outcome)},
            {"reconnected", tick.reconnected},
            {"in_use", tick.inUse},
            {"pll_lock", refreshed ? Json(port.pllLocked()) : Json(nullptr)},
            {"supplies", SuppliesJson(refreshed, port)},
            {"frequencies",
             frequencies
                 ? FrequenciesJson(std::span<const std::uint8_t, 8>(RegisterImage, 8), plan, finMhz)
                 : Json(nullptr)},
        });
        return;
    }
    std::string line = LocalTime();
    if (!refreshed) {
        line += tick.outcome == TickOutcome::ChipSilent ? " chip not answering" : " link lost";
        if (tick.inUse) {
            line += " (in use by another program)";
        }
    } else {
        const auto lamp = [](bool on) { return on ? "on" : "off"; };
        line += std::string(" lock=") + lamp(port.pllLocked()) + " AVDD=" + lamp(port.avddLit()) +
                " VDD1=" + lamp(port.vdd1Lit()) + " VDD2=" + lamp(port.vdd2Lit());
        if (tick.reconnected) {
            line += " reconnected";
        }
        // The port can be read while the register read fails. The lock and lamps are then still
        // printed, this text is added, and the frequencies are left out.
        if (!tick.imageRead) {
            line += " chip not answering";
        }
        if (frequencies) {
            line += " P0=" + plan.outP0 + " P1=" + plan.outP1 + " YP/N[10]=" + plan.out10;
        }
    }
    session.Print(line);
    // Sent out line by line, because stdout to a file or pipe is normally buffered in blocks. It
    // also brings a write error to light before the loop's next ferror test.
    std::fflush(stdout);
}

// Sleeps until `due` on the monotonic clock; a signal ends the sleep at once.
void SleepUntil(const timespec& due) {
    // clock_nanosleep returns its error number directly instead of setting errno. The due time is
    // absolute, so resuming after an unrelated signal does not lengthen the wait, and a time
    // already past returns at once.
    while (!Interrupted() &&
           clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
}

Prepared PrepareMonitor(const Invocation& in) {
    const ScannedArguments scanned = ScanArguments(in.args, kOptions);
    if (std::string error = OptionsOnlyError(scanned); !error.empty()) {
        return Prepared::Usage(error);
    }
    std::uint64_t interval = 1000;
    std::optional<std::uint64_t> count;
    if (const auto text = scanned.value("--interval")) {
        // The largest interval is 86,400,000 ms, which is 24 hours. Zero passes the parser and is
        // refused separately below, since it would poll without a pause.
        const NumberArgument n =
            ParseNumberArgument("--interval", *text, 86'400'000, RangeShown::Decimal);
        if (!n.value || *n.value == 0) {
            return Prepared::Usage(n.value ? "--interval must be at least 1" : n.error);
        }
        interval = *n.value;
    }
    if (const auto text = scanned.value("--count")) {
        const NumberArgument n =
            ParseNumberArgument("--count", *text, UINT32_MAX, RangeShown::Decimal);
        if (!n.value || *n.value == 0) {
            return Prepared::Usage(n.value ? "--count must be at least 1" : n.error);
        }
        count = *n.value;
    }
    std::string fin;
    double finMhz = 0;
    if (const auto text = scanned.value("--fin")) {
        const FrequencyArgument f = ParseFrequencyArgument("--fin", *text);
        if (!f.value) {
            return Prepared::Usage(f.error);
        }
        // Both forms are kept: the text as typed goes to ComputeDiagramTexts, the number to
        // FrequenciesJson. An empty text also serves as the sign that --fin was not given.
        fin = *text;
        finMhz = f.value->value();
    }
    Prepared prepared;
    prepared.jsonStream = true;
    prepared.run = [interval, count, fin, finMhz](Session& session) {
        timespec due{};
        clock_gettime(CLOCK_MONOTONIC, &due);
        // Without --count the first half of the test holds forever, and only the break below ends
        // the loop.
        for (std::uint64_t n = 0; !count || n < *count; ++n) {
            // The first tick comes at once. Later ones are counted from the previous due time and
            // not from now, so the time a tick takes does not add up to drift. An interval of 1500
            // adds 1 s and 500,000,000 ns. If a tick overruns, the next ones follow without
            // sleeping until the schedule is caught up.
            if (n > 0) {
                due.tv_sec += static_cast<time_t>(interval / 1000);
                due.tv_nsec += static_cast<long>(interval % 1000) * 1'000'000L;
                // One carry is enough, as both parts are below a second: 0.7 s plus 0.5 s leaves
                // 0.2 s and one second carried. clock_nanosleep rejects a nanosecond field of a
                // full second or more.
                if (due.tv_nsec >= 1'000'000'000L) {
                    due.tv_sec += 1;
                    due.tv_nsec -= 1'000'000'000L;
                }
                SleepUntil(due);
            }
            // Nobody reads the lines any more (a full disk, a closed pipe): stop.
            if (Interrupted() || std::ferror(stdout)) {
                break;
            }
            // A reconnect's open lines go where the session's went.
            const TickResult tick = PollBoard(&BlockingWait, {}, session.options().device);
            PrintTick(session, tick, fin, finMhz);
        }
        // Stopped by a signal, it ends as every command a signal stops does.
        return Interrupted() ? InterruptedExitStatus() : static_cast<int>(kExitDone);
    };
    return prepared;
}

const CommandRegistration kMonitor{{"monitor", "[--interval MS] [--count N] [--fin MHZ]",
                                    "the page's refresh as lines, until Ctrl-C", kHelp,
                                    &PrepareMonitor}};

} // namespace
