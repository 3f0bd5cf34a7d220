#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The program as a screen reader meets it, on the real accessibility bus.

Runs clockbench under a private X server and a private D-Bus session with its own AT-SPI bus,
against a simulated board, and walks the accessibility tree with pyatspi: every control a user
can perceive has a role and a name, the lamps follow the board, the value boxes are read-only
texts with their values, a dialog opens and closes, and the power switch worked through the
accessibility action runs the power-up sequence, as the board's request log shows.

usage: atspi_test.py CLOCKBENCH CLOCKBENCH_SIM
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SESSION_MARK = "CLOCKBENCH_A11Y_SESSION"
TIMEOUT = 20.0

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return condition


def wait_for(what, predicate, timeout=TIMEOUT, pump=None):
    end = time.monotonic() + timeout
    while True:
        if pump:
            pump()
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


class Board:
    """clockbench-sim with its console on a pipe and its request trace collected."""

    def __init__(self, sim, env):
        self.lines = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen(
            [sim, "--no-eeprom-file", "--trace"], env=env, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def say(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def mark(self):
        with self.lock:
            return len(self.lines)

    def requests_since(self, mark):
        """(code, value, index, reply) of each request traced after the mark."""
        with self.lock:
            lines = self.lines[mark:]
        requests = []
        for line in lines:
            words = line.split()
            if len(words) < 6 or words[4] != "->" or not words[1].startswith("value="):
                continue
            reply = words[6] if len(words) > 6 and words[5] == "Ok" else None
            requests.append((words[0], int(words[1][6:], 16), int(words[2][6:], 16),
                             None if reply is None else int(reply, 16)))
        return requests

    def stop(self):
        if self.process.poll() is None:
            try:
                self.say("quit")
                self.process.wait(5)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()


def start_x_server(env):
    """A private X server on a free display; returns (process, display)."""
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        env=env, pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                raise AssertionError("Xvfb did not start")
            number += chunk
    return process, ":" + number.decode().strip()


# ---- the tree ----

def walk(accessible):
    yield accessible
    for child in accessible:
        if child is not None:
            yield from walk(child)


def showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def has_state(accessible, state):
    return accessible.getState().contains(state)


def find(root, role, name=None, shown=True):
    """Every descendant of this role (and name), shown ones only unless told otherwise."""
    return [a for a in walk(root)
            if a.getRoleName() == role and (name is None or a.name == name)
            and (not shown or showing(a))]


def find_one(root, role, name, shown=True):
    found = find(root, role, name, shown)
    if len(found) != 1:
        raise AssertionError("%d %s named %r, not one" % (len(found), role, name))
    return found[0]


def act(accessible, action):
    actions = accessible.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    if action not in names:
        raise AssertionError("%r has no action %r, only %r" % (accessible.name, action, names))
    actions.doAction(names.index(action))


# What a user perceives or works; structure (panels, fillers) needs no name. A label with
# nothing in it shows nothing; it is the value field of a box that is empty for now.
PERCEIVED = {"push button", "check box", "radio button", "text", "combo box", "image", "label",
             "page tab", "progress bar", "dialog", "spin button", "slider", "list"}


def check_every_control_named(root, where):
    for accessible in walk(root):
        if not showing(accessible):
            continue
        role = accessible.getRoleName()
        check(role != "unknown", "%s: %r has no role" % (where, accessible.name))
        if role not in PERCEIVED or (role == "label" and not accessible.name.strip()):
            continue
        check(accessible.name.strip() != "", "%s: a %s without a name" % (where, role))


def labels_of(accessible):
    return [relation.getTarget(i).name for relation in accessible.getRelationSet()
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
            for i in range(relation.getNTargets())]


def text_of(accessible):
    text = accessible.queryText()
    return text.getText(0, text.characterCount)


class Notifications:
    """The notifications that appear on the bus (object:state-changed:showing of a notification,
    what a screen reader speaks without moving the focus), by their names."""

    def __init__(self):
        from gi.repository import GLib
        self.heard = []
        self._context = GLib.MainContext.default()
        pyatspi.Registry.registerEventListener(self._on_showing, "object:state-changed:showing")

    def _on_showing(self, event):
        if event.detail1 == 1 and event.source.getRoleName() == "notification":
            self.heard.append(event.source.name)

    def pump(self):
        self._context.iteration(False)

    def wait_for(self, text):
        try:
            wait_for("the notification %r" % text, lambda: text in self.heard, pump=self.pump)
        except AssertionError:
            raise AssertionError("no notification %r among %r" % (text, self.heard))

    def settle(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.pump()
            time.sleep(0.05)


# ---- the checks, in the order a user might go ----

def check_block_diagram_page(page, news):
    check_every_control_named(page, "Orvane")
    # An error lamp sits in its label and its name says what the label says: read once.
    for label in ("USB communication error.", "I2C communication error."):
        check(not find(page, "label", label), "the lamp's label %r is read besides the lamp" % label)
    for role, name in [("text", "Frequency IN (Mhz)"), ("image", "Clock synthesizer block diagram"),
                       ("label", "USB communication error: no error"),
                       ("label", "I2C communication error: no error"),
                       ("label", "PLL lock: locked"), ("label", "VDD1: on"),
                       ("label", "VDD2: on"), ("label", "AVDD: on"),
                       ("label", "Output 4: enabled"), ("label", "Output 10: enabled"),
                       ("check box", "1.8 V power on board"), ("check box", "I2C"),
                       ("check box", "Force PLL Lock")]:
        check(len(find(page, role, name)) == 1, "Orvane: no shown %s %r" % (role, name))
    diagram = find(page, "image", "Clock synthesizer block diagram")
    check(diagram and diagram[0].description != "", "the block diagram has no description")
    lamp = find(page, "label", "PLL lock: locked")
    check(lamp and has_state(lamp[0], pyatspi.STATE_CHECKED), "a lit lamp is not checked")
    power = find(page, "check box", "1.8 V power on board")
    check(power and has_state(power[0], pyatspi.STATE_CHECKED), "power shown on is not checked")

    # The input box is the user's; the output boxes show values and take none.
    frequency_in = find_one(page, "text", "Frequency IN (Mhz)")
    check(has_state(frequency_in, pyatspi.STATE_EDITABLE), "Frequency IN is not editable")
    outputs = ["Frequency OUT (Mhz) YP/N[10]", "Frequency Out P1 (Mhz)", "Frequency Out P0 (Mhz)"]
    for name in outputs:
        box = find_one(page, "text", name)
        check(has_state(box, pyatspi.STATE_READ_ONLY) and
              not has_state(box, pyatspi.STATE_EDITABLE), "%r is not read-only" % name)
    frequency_in.queryEditableText().setTextContents("100")
    # Board defaults: M = 1, N = 10, P0 = P1 = 4.
    wait_for("the output boxes to show 100 MHz through the plan",
             lambda: [text_of(find_one(page, "text", n)) for n in outputs] ==
             ["100.000", "250.000", "250.000"])
    # VCO 2 x 100 x 10 = 2000 MHz: the warning is spoken as it appears, once.
    warning = "VCO 2.000 GHz is outside 2.30\u20132.51 GHz of Aluminum inductor A"
    news.wait_for(warning)
    news.settle(2.5)
    check(news.heard.count(warning) == 1, "the VCO warning was told %d times" %
          news.heard.count(warning))
    check(has_state(frequency_in, pyatspi.STATE_FOCUSED), "the warning took the focus")


def check_divider_dialog(app, page):
    button = [b for b in find(page, "push button") if b.name.startswith("Divider\nM")]
    if not check(len(button) == 1, "no Divider M button"):
        return
    act(button[0], "Press")
    dialog = wait_for("the Divide M dialog", lambda: next(
        (d for d in app if d is not None and d.name == "Divide M value" and showing(d)), None))
    check_every_control_named(dialog, "Divide M value")
    # A combo box is named by its label, which is also the one it is labelled by.
    lists = find(dialog, "combo box")
    check(len(lists) == 1 and labels_of(lists[0]) == ["Select Divide M value"],
          "the divider list is not labelled by its label")
    check(len(lists) == 1 and lists[0].name == "Select Divide M value",
          "the divider list is named %r" % [c.name for c in lists])
    act(find_one(dialog, "push button", "Cancel"), "Press")
    wait_for("the dialog to close", lambda: not any(
        d is not None and d.name == "Divide M value" for d in app))


def check_pll_dialog(app, page):
    act(find_one(page, "push button", "PLL Settings"), "Press")
    dialog = wait_for("the PLL Settings dialog", lambda: next(
        (d for d in app if d is not None and d.name == "PLL Settings" and showing(d)), None))
    check_every_control_named(dialog, "PLL Settings")
    check([labels_of(c) for c in find(dialog, "combo box")] ==
          [["Select P0 Phase"], ["Select P1 Phase"], ["PLL Bandwidth value"]],
          "the PLL lists are not labelled by their labels")
    check([c.name for c in find(dialog, "combo box")] ==
          ["Select P0 Phase", "Select P1 Phase", "PLL Bandwidth value"],
          "the PLL lists are not named by their labels")
    dip = [i.name for i in find(dialog, "image")]
    check(len(dip) == 1 and dip[0].startswith("DIP switch setting"),
          "the DIP switch picture does not tell its setting: %r" % dip)
    act(find_one(dialog, "push button", "Cancel"), "Press")
    wait_for("the dialog to close", lambda: not any(
        d is not None and d.name == "PLL Settings" for d in app))


def check_plan_dialog(app, page):
    act(find_one(page, "push button", "Plan\u2026"), "Press")
    dialog = wait_for("the Plan Dividers dialog", lambda: next(
        (d for d in app if d is not None and d.name == "Plan Dividers" and showing(d)), None))
    check_every_control_named(dialog, "Plan Dividers")
    boxes = {name: find_one(dialog, "text", name) for name in
             ("Frequency IN (MHz)", "P0 target (MHz)", "P1 target (MHz)", "Tolerance (ppm)")}
    boxes["Frequency IN (MHz)"].queryEditableText().setTextContents("125")
    boxes["P0 target (MHz)"].queryEditableText().setTextContents("156.25")
    act(find_one(dialog, "push button", "Find"), "Press")
    settings = find_one(dialog, "list", "Settings")
    entries = wait_for("the planner's settings", lambda: [
        c.name for c in walk(settings) if c.getRoleName() == "list item"])
    check(len(entries) == 3 and all("holds it" in e for e in entries),
          "the settings read %r" % entries)
    check(find(dialog, "label", "3 settings meet the targets within 0 ppm, best first: the "
                                "smallest error, then the VCO farthest inside its range."),
          "the status line is not read")
    act(find_one(dialog, "push button", "Close"), "Press")
    wait_for("the dialog to close", lambda: not any(
        d is not None and d.name == "Plan Dividers" for d in app))


def power_up_transcript(requests):
    """True when the requests begin with the board power-up sequence and the image read."""
    if len(requests) < 15:
        return False
    (c1, _, i1, r1), (c2, w1, i2, _), (c3, _, i3, r2) = requests[:3]
    writes = requests[3:7]
    reads = requests[7:15]
    if (c1, i1, c2, i2, c3, i3) != ("96", 0, "97", 0, "96", 0) or w1 != (r1 & ~0x02):
        return False
    kept = r2 & ~0x40
    on = kept | 0x5C
    expected = [("97", kept, 0), ("97", on, 0), ("97", kept, 0), ("97", on, 0)]
    return ([(c, v, i) for c, v, i, _ in writes] == expected and
            [(c, i) for c, _, i, _ in reads] == [("92", 0x80 + n) for n in range(8)])


def check_power_switch(page, board):
    power_on = find_one(page, "check box", "1.8 V power on board")
    act(power_on, "Toggle")
    power_off = wait_for("the power switch to show off", lambda: next(
        (b for b in find(page, "check box", "1.8 V power on board")
         if not has_state(b, pyatspi.STATE_CHECKED)), None))
    wait_for("VDD1 to go dark", lambda: find(page, "label", "VDD1: off"))

    # The picture that is not shown takes no action, as it takes no click.
    hidden = [b for b in find(page, "check box", "1.8 V power on board", shown=False)
              if not showing(b)]
    mark = board.mark()
    if check(len(hidden) == 1, "not one hidden power picture"):
        act(hidden[0], "Toggle")
        time.sleep(1.0)
        check(not any(c == "97" for c, *_ in board.requests_since(mark)),
              "the hidden power picture wrote the port")

    mark = board.mark()
    act(power_off, "Toggle")
    wait_for("the power-up sequence in the board's log",
             lambda: any(power_up_transcript(board.requests_since(mark)[n:])
                         for n in range(len(board.requests_since(mark)))))
    wait_for("the power switch to show on", lambda: any(
        has_state(b, pyatspi.STATE_CHECKED)
        for b in find(page, "check box", "1.8 V power on board")))
    wait_for("VDD1 to light again", lambda: find(page, "label", "VDD1: on"))


def check_lamps_follow_the_board(page, board, news):
    # A screen reader learns of a change from the bus's events, not by asking again.
    from gi.repository import GLib
    heard = []
    listener = lambda event: heard.append(event.source.name)
    pyatspi.Registry.registerEventListener(listener, "object:property-change:accessible-name")
    pump = lambda: GLib.MainContext.default().iteration(False)
    board.say("unplug")
    wait_for("the USB lamp to tell the error",
             lambda: find(page, "label", "USB communication error: error"))
    wait_for("the bus to tell the USB lamp's new name",
             lambda: "USB communication error: error" in heard, pump=pump)
    pyatspi.Registry.deregisterEventListener(listener, "object:property-change:accessible-name")
    check(not find(page, "label", "USB communication error: no error"),
          "both USB lamp states shown")
    check(find(page, "label", "PLL lock: not locked"), "the PLL lock lamp stayed locked")
    check(find(page, "label", "Output 4: disabled"), "an output lamp stayed enabled")
    lost = [n for n in news.heard if n.startswith("Board lost.")]
    news.settle(2.5)
    check(len([n for n in news.heard if n.startswith("Board lost.")]) == 1,
          "the unplug was not told once: %r" % news.heard)
    board.say("plug")
    wait_for("the USB lamp to clear", lambda: find(page, "label", "USB communication error: no error"))
    wait_for("the outputs to come back", lambda: find(page, "label", "Output 4: enabled"))
    # With Fin 100 typed, the VCO warning comes back with the board, in the same notification.
    back = "Board connected. VCO 2.000 GHz is outside 2.30\u20132.51 GHz of Aluminum inductor A"
    news.wait_for(back)
    news.settle(2.5)
    check(news.heard.count(back) == 1, "the plug was not told once: %r" % news.heard)
    check(lost and lost[0].startswith("Board lost. No board found."), "the unplug told %r" % lost)


# Each page's controls named after the labels the page shows beside or above them.
PAGE_NAMES = {
    "Register Breakdown": [("text", "Phase Select P1"), ("text", "P0 Post Divider Enable"),
                           ("text", "PLL BW Select"), ("text", "Divider N"), ("text", "PLL Lock"),
                           ("check box", "YP/YN [10]")],
    "I2C Diag": [("text", "Byte0"), ("text", "Byte7"), ("text", "Word0"), ("text", "Word6"),
                 ("radio button", "Use 400kHz clock")],
    "Micro Ports": [("text", "Port P0"), ("text", "Port P2"), ("check box", "Orvane ADD1")],
    "EEPROM Diag": [("text", "Address"), ("text", "Data"), ("push button", "Download Firmware")],
}


def check_other_pages(sheet):
    for tab, expected in PAGE_NAMES.items():
        act(find_one(sheet, "page tab", tab), "Press")
        wait_for("the %s page" % tab, lambda: find(sheet, *expected[0]))
        check_every_control_named(sheet, tab)
        for role, name in expected:
            check(len(find(sheet, role, name)) == 1, "%s: no shown %s %r among %r" %
                  (tab, role, name, [a.name for a in find(sheet, role)]))


class Session:
    """The run's own folders, X server, AT-SPI bus and simulated board; stop() ends what it
    started (and what was added to `processes`), newest first."""

    def __init__(self):
        self.processes = []
        self.board = None
        self.env = None

    def start(self, sim, work):
        env = dict(os.environ)
        for name in ("devices", "runtime", "home", "cache", "state"):
            os.mkdir(os.path.join(work, name), 0o700)
        # Nothing of the run outside its folder: the bus sockets, caches and the user's state.
        env.update(PYXALINK_DEVICE_DIR=os.path.join(work, "devices"),
                   XDG_RUNTIME_DIR=os.path.join(work, "runtime"), HOME=os.path.join(work, "home"),
                   XDG_CACHE_HOME=os.path.join(work, "cache"),
                   XDG_STATE_HOME=os.path.join(work, "state"), GSETTINGS_BACKEND="memory")
        env.pop("QT_QPA_PLATFORM", None)
        self.env = env
        x_server, display = start_x_server(env)
        self.processes.append(x_server)
        env["DISPLAY"] = display
        os.environ.update(env)
        # The AT-SPI bus of this session, before the program looks for it.
        subprocess.run(["dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply",
                        "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=env, check=True,
                       stdout=subprocess.DEVNULL, timeout=TIMEOUT)
        self.board = Board(sim, env)
        wait_for("the simulated board",
                 lambda: os.path.exists(os.path.join(work, "devices", "board.sock")))

    def program_env(self):
        """The program's: on X, with Qt's accessibility on whatever the desktop says."""
        return dict(self.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if self.board:
            self.board.stop()


def run(program, sim, work):
    session = Session()
    try:
        session.start(sim, work)
        env, processes, board = session.env, session.processes, session.board
        log = open(os.path.join(work, "clockbench.log"), "w")
        program_process = subprocess.Popen(
            [program], env=session.program_env(), stdout=log, stderr=subprocess.STDOUT)
        processes.append(program_process)

        global pyatspi
        import gi
        gi.require_version("Atspi", "2.0")
        import pyatspi

        app = wait_for("clockbench on the accessibility bus", lambda: next(
            (a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == "Clockbench"),
            None))
        sheet = wait_for("the sheet", lambda: next((w for w in app if w is not None), None))
        check(sheet.name.startswith("Quarnel Orvane"), "the sheet is %r" % sheet.name)
        # The first tick has refreshed the page once the outputs' lamps are lit.
        wait_for("the first refresh", lambda: find(sheet, "label", "Output 0: enabled"))
        frequency_in = find_one(sheet, "text", "Frequency IN (Mhz)")
        check(has_state(frequency_in, pyatspi.STATE_FOCUSED),
              "the sheet does not open with the focus on its first control")

        news = Notifications()
        check_block_diagram_page(sheet, news)
        check_divider_dialog(app, sheet)
        check_pll_dialog(app, sheet)
        check_plan_dialog(app, sheet)
        check_power_switch(sheet, board)
        check_lamps_follow_the_board(sheet, board, news)
        check_other_pages(sheet)

        # Cancel closes the sheet and the program ends, as it does for a user.
        act(find_one(sheet, "push button", "Cancel"), "Press")
        try:
            status = program_process.wait(TIMEOUT)
            check(status == 0, "clockbench ended with %d" % status)
        except subprocess.TimeoutExpired:
            check(False, "Cancel did not end clockbench")
    except AssertionError as error:
        failures.append(str(error))
        print("FAIL:", error, flush=True)
    finally:
        session.stop()
    if failures:
        log = os.path.join(work, "clockbench.log")
        if os.path.exists(log):
            sys.stdout.write("clockbench said:\n" + open(log).read())
    return 1 if failures else 0


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    program, sim = (os.path.abspath(p) for p in sys.argv[1:])
    if os.environ.get(SESSION_MARK) != "1":
        # A session bus of the test's own: the AT-SPI bus is started on it, for this run only.
        env = dict(os.environ, **{SESSION_MARK: "1"})
        return subprocess.run(["dbus-run-session", "--", sys.executable, __file__, program, sim],
                              env=env).returncode
    work = tempfile.mkdtemp(prefix="clockbench-a11y-")
    try:
        status = run(program, sim, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok" if status == 0 else "%d failures" % len(failures))
    return status


if __name__ == "__main__":
    sys.exit(main())
