#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The program as Debian's Orca speaks it, with Orca's speech written to its debug log.

Runs Orca and clockbench under a private X server and a private D-Bus session, against a
simulated board, and reads what Orca said: at start no lamp state that is not the board's and
each error lamp once; a switch reached and pressed through the accessibility bus with its state
before and after; the board unplugged and plugged again, and a VCO warning, each told once as a
notification while the focus stays where it was. Skipped (77) where Orca is not installed.

usage: orca_test.py CLOCKBENCH CLOCKBENCH_SIM
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import atspi_test  # noqa: E402  (the X server, the board and the tree walk)
from atspi_test import Session, check, failures, wait_for  # noqa: E402

SESSION_MARK = "CLOCKBENCH_ORCA_SESSION"
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)'\{", re.S)


class Transcript:
    """What Orca said, from its debug log, one entry per utterance."""

    def __init__(self, path):
        self.path = path
        self.mark = 0

    def said(self):
        try:
            with open(self.path, errors="replace") as log:
                return [" ".join(m.group(1).split()) for m in SPOKEN.finditer(log.read())]
        except FileNotFoundError:
            return []

    def since_mark(self):
        return self.said()[self.mark:]

    def set_mark(self):
        self.mark = len(self.said())

    def wait_for(self, what, predicate, timeout=atspi_test.TIMEOUT):
        try:
            return wait_for(what, lambda: predicate(self.since_mark()), timeout)
        except AssertionError:
            raise AssertionError("Orca did not say %s; it said %r" % (what, self.since_mark()))


def run(program, sim, work):
    session = Session()
    try:
        session.start(sim, work)
        env, processes, board = session.env, session.processes, session.board
        # No speech server here: what Orca would speak is in its debug log.
        transcript = Transcript(os.path.join(work, "orca.debug"))
        processes.append(subprocess.Popen(
            [sys.executable, os.path.join(HERE, "orca_line_buffered.py"),
             "--debug-file=" + transcript.path, "-u", os.path.join(work, "orca")],
            stdin=subprocess.DEVNULL,
            env=env, stdout=open(os.path.join(work, "orca.out"), "w"), stderr=subprocess.STDOUT))
        transcript.wait_for("that it is on", lambda said: "Screen reader on." in said)
        transcript.set_mark()
        program_process = subprocess.Popen(
            [program], env=session.program_env(),
            stdout=open(os.path.join(work, "clockbench.log"), "w"), stderr=subprocess.STDOUT)
        processes.append(program_process)

        # The window as Orca reads it when it opens: lamps tell only what the board said, and
        # an error lamp is read once, not again as its label.
        window = transcript.wait_for("the window", lambda said: next(
            (s for s in said if "dialog" in s and "Frequency" in s), None))
        for wrong in ("PLL lock: not locked", "disabled", "USB communication error: error"):
            check(wrong not in window, "at start Orca read %r of a locked board with every "
                  "output on: %r" % (wrong, window))
        for lamp in ("USB communication error", "I2C communication error"):
            check(window.count(lamp) == 1, "Orca read %r %d times: %r" %
                  (lamp, window.count(lamp), window))

        import gi
        gi.require_version("Atspi", "2.0")
        import pyatspi
        atspi_test.pyatspi = pyatspi
        app = wait_for("clockbench on the accessibility bus", lambda: next(
            (a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == "Clockbench"),
            None))
        sheet = wait_for("the sheet", lambda: next((w for w in app if w is not None), None))
        wait_for("the first refresh", lambda: atspi_test.find(sheet, "label", "Output 0: enabled"))

        # The power switch, reached and pressed: its state before and after.
        power = atspi_test.find_one(sheet, "check box", "1.8 V power on board")
        transcript.set_mark()
        atspi_test.act(power, "SetFocus")
        transcript.wait_for("the switch with its state", lambda said: any(
            "1.8 V power on board check box checked" in s for s in said))
        transcript.set_mark()
        atspi_test.act(power, "Toggle")
        transcript.wait_for("the switch's new state", lambda said: any(
            "1.8 V power on board check box not checked" in s for s in said))
        off = atspi_test.find_one(sheet, "check box", "1.8 V power on board")
        atspi_test.act(off, "Toggle")
        wait_for("the board powered again", lambda: atspi_test.find(sheet, "label", "VDD1: on"))
        time.sleep(1.5)

        # The board's events, once each, the focus left on the switch.
        for command, news in (("unplug", "notification Board lost. No board found."),
                              ("plug", "notification Board connected.")):
            transcript.set_mark()
            board.say(command)
            transcript.wait_for(repr(news), lambda said: any(s.startswith(news) for s in said))
            time.sleep(2.5)
            told = [s for s in transcript.since_mark() if s.startswith(news)]
            check(len(told) == 1, "Orca told %r %d times" % (news, len(told)))
            check(not any("dialog" in s for s in transcript.since_mark()),
                  "the news came with the window read again: %r" % transcript.since_mark())
        wait_for("the outputs to come back",
                 lambda: atspi_test.find(sheet, "label", "Output 0: enabled"))
        frequency_in = atspi_test.find_one(sheet, "text", "Frequency IN (Mhz)")
        transcript.set_mark()
        frequency_in.queryEditableText().setTextContents("100")
        warning = "notification VCO 2.000 GHz is outside 2.30\u20132.51 GHz of Aluminum inductor A"
        transcript.wait_for("the VCO warning",
                            lambda said: any(s.startswith(warning) for s in said))
        time.sleep(2.5)
        told = [s for s in transcript.since_mark() if s.startswith(warning)]
        check(len(told) == 1, "Orca told the VCO warning %d times" % len(told))
        check(atspi_test.has_state(frequency_in, pyatspi.STATE_FOCUSED) or
              atspi_test.has_state(atspi_test.find_one(sheet, "check box", "1.8 V power on board"),
                                   pyatspi.STATE_FOCUSED),
              "the news moved the focus")

        atspi_test.act(atspi_test.find_one(sheet, "push button", "Cancel"), "Press")
        program_process.wait(atspi_test.TIMEOUT)
    except (AssertionError, subprocess.TimeoutExpired) as error:
        failures.append(str(error))
        print("FAIL:", error, flush=True)
    finally:
        session.stop()
    return 1 if failures else 0


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    if not os.path.exists("/usr/bin/orca"):
        print("orca is not installed (scripts/install-deps.sh installs it): skipped")
        return 77
    program, sim = (os.path.abspath(p) for p in sys.argv[1:])
    if os.environ.get(SESSION_MARK) != "1":
        env = dict(os.environ, **{SESSION_MARK: "1"})
        return subprocess.run(["dbus-run-session", "--", sys.executable, __file__, program, sim],
                              env=env).returncode
    work = tempfile.mkdtemp(prefix="clockbench-orca-")
    try:
        status = run(program, sim, work)
        if status and os.path.exists(os.path.join(work, "orca.out")):
            sys.stdout.write("orca said:\n" + open(os.path.join(work, "orca.out")).read()[-3000:])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok" if status == 0 else "%d failures" % len(failures))
    return status


if __name__ == "__main__":
    sys.exit(main())
