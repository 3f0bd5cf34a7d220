# SPDX-License-Identifier: MIT
# A message to a standard error nobody reads is dropped, not waited on: every program, with its
# standard error on a pipe that is full and never read, still ends, with its usual status.
import os
import subprocess
import sys
from pathlib import Path

import pytest

BUILD = Path(os.environ.get("CLOCKBENCH_BUILD_DIR", "."))
PROGRAMS = {
    "cli": os.environ.get("CLOCKBENCH_CLI", ""),
    "sim": os.environ.get("CLOCKBENCH_SIM", ""),
    "app": str(BUILD / "app" / "clockbench"),
    "python": sys.executable,
}

OPEN_FROM_PYTHON = """
import os, clockbench
try:
    clockbench.open()
except clockbench.BoardError:
    os._exit(3)
os._exit(0)
"""

# (program, arguments, extra environment, exit status). "{trace}" is a PYXALINK_TRACE the
# library refuses with a line on standard error; "{devices}" an empty device directory.
CASES = {
    "cli usage error": ("cli", ["--bogus"], {}, 2),
    "cli without a command": ("cli", [], {}, 2),
    "cli unknown command": ("cli", ["frobnicate", "x" * 5000], {}, 2),
    "cli no board, trace refused": ("cli", ["regs"], {"PYXALINK_TRACE": "{trace}"}, 3),
    "program usage error": ("app", ["--bogus"], {}, 2),
    "program without a display": ("app", [], {}, 1),
    "simulated board usage error": ("sim", ["--bogus"], {}, 2),
    "Python open, trace refused": ("python", ["-c", OPEN_FROM_PYTHON],
                                   {"PYXALINK_TRACE": "{trace}"}, 3),
}


def full_pipe():
    """A pipe filled to the brim whose write end blocks, as a stopped reader leaves it."""
    r, w = os.pipe()
    os.set_blocking(w, False)
    try:
        while True:
            os.write(w, b"x" * 65536)
    except BlockingIOError:
        pass
    try:
        while True:
            os.write(w, b"x")
    except BlockingIOError:
        pass
    os.set_blocking(w, True)
    return r, w


@pytest.mark.parametrize("case", CASES.keys())
def test_a_full_standard_error_is_not_waited_on(case, tmp_path):
    program, args, extra, status = CASES[case]
    if not PROGRAMS[program] or not Path(PROGRAMS[program]).exists():
        pytest.skip(f"{program} is not built")
    devices = tmp_path / "devices"
    devices.mkdir(mode=0o700)
    (tmp_path / "elsewhere").write_text("")
    (tmp_path / "trace").symlink_to(tmp_path / "elsewhere")
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "PYXALINK_DEVICE",
                        "PYXALINK_TRACE")}
    env["PYXALINK_DEVICE_DIR"] = str(devices)
    for key, value in extra.items():
        env[key] = value.format(trace=tmp_path / "trace", devices=devices)
    r, w = full_pipe()
    try:
        child = subprocess.Popen([PROGRAMS[program], *args], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=w, env=env)
        try:
            code = child.wait(timeout=20)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
            pytest.fail(f"{case}: still writing to a standard error nobody reads after 20 s")
        assert code == status, case
        # Nothing of the pipe's description changed for the others who share it.
        assert os.get_blocking(w)
    finally:
        os.close(r)
        os.close(w)


def test_messages_still_arrive_when_read(tmp_path):
    """The same messages reach a reader that reads."""
    done = subprocess.run([PROGRAMS["cli"], "--bogus"], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 2
    assert "--bogus" in done.stderr
    done = subprocess.run([PROGRAMS["sim"], "--bogus"], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 2
    assert "unknown option --bogus" in done.stderr
