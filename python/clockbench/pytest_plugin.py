# SPDX-License-Identifier: MIT
"""A simulated board of the test's own, for pytest.

Load it from a conftest.py with ``pytest_plugins = ["clockbench.pytest_plugin"]`` (or run
``pytest -p clockbench.pytest_plugin``). Then a test asks for ``sim_board``::

    def test_divider(sim_board):
        with clockbench.open() as board:
            board.fields["Divider N"] = 5
        assert sim_board.registers()[7] & 0x0F == 5

Each test gets a fresh private device directory (mode 0700) with one ``clockbench-sim`` in it,
started before the test and stopped after it, and an EEPROM file in the test's temporary folder.
``PYXALINK_DEVICE_DIR`` and ``PYXALINK_DEVICE`` point at that board for the test's duration, so
``clockbench.open()`` and ``clockbench-cli`` run by the test reach it and no real board.

Options for the board come from a marker::

    @pytest.mark.sim_board(revision=1, part="2280", straps=2, eeprom=b"...", trace=True,
                           timing="usb-fs", fin=125)

(``timing`` as ``clockbench-sim --timing`` takes it: answers as slow as a real bridge's.
``fin`` is the input clock in MHz, as ``--fin`` takes it: the PLL then locks only where its VCO
can, 10 ms after a change, and ``sim_board.outputs()`` reads the clock on each output.)

``make_sim_board(**options)`` makes further boards in the same directory (each reached by its
``path``; the environment keeps naming the first one).

For parallel runs (``pytest -n 4``) ``pool_board`` and ``pool_boards`` give a test boards of a
pool shared by the workers, never two tests one board; see clockbench.pytest_pool.

The program is ``--clockbench-sim=PATH``, else ``$CLOCKBENCH_SIM``, else the build tree's when
the module is imported from one, else ``clockbench-sim`` on PATH.
"""

from __future__ import annotations

import os
import queue
import re
import shutil
import subprocess
import tempfile
import threading
import time
from pathlib import Path
from typing import Callable, Iterator, List, Optional, Union

import pytest

__all__ = ["SimBoard", "SimBoardError", "find_sim_program"]

# The pool of boards for parallel runs (pool_board, pool_boards) comes with this plugin.
pytest_plugins = ["clockbench.pytest_pool"]

# One request as the board's trace prints it: "92 value=D200 index=0080 length=1 -> Ok 4C".
_TRACE_LINE = re.compile(r"^[0-9A-F]{2} value=[0-9A-F]{4} index=[0-9A-F]{4} length=\d+ -> ")
# One output as the console's outputs shows it: "Y0 312.5 MHz (PLL through P0)", "Y5 off (...)".
_OUTPUT_LINE = re.compile(r"^Y\d+ (?:(\S+) MHz|off) \(")
_START_TIMEOUT = 10.0
_ANSWER_TIMEOUT = 10.0


class SimBoardError(RuntimeError):
    """The simulated board did not start, answer or stop as it should."""


def find_sim_program(option: Optional[str] = None) -> str:
    """The clockbench-sim to run: the option, else $CLOCKBENCH_SIM, else the one of the build
    tree this module was built in, else PATH."""
    for candidate in (option, os.environ.get("CLOCKBENCH_SIM")):
        if candidate:
            if not os.access(candidate, os.X_OK):
                raise SimBoardError(f"{candidate} is not an executable clockbench-sim")
            return candidate
    # In a build tree the package lies in BUILD/python/clockbench, the board in BUILD/boardsim.
    beside = Path(__file__).resolve().parents[2] / "boardsim" / "clockbench-sim"
    if beside.is_file() and os.access(beside, os.X_OK):
        return str(beside)
    found = shutil.which("clockbench-sim")
    if found is None:
        raise SimBoardError(
            "clockbench-sim not found: install it (package clockbench-sim), put it on PATH, "
            "set CLOCKBENCH_SIM or pass --clockbench-sim=PATH")
    return found


def _megahertz(value: Union[int, float, str]) -> str:
    # A float as the decimal it shows (125.0 -> "125.0"), which --fin reads exactly.
    if isinstance(value, bool) or not isinstance(value, (int, float, str)):
        raise TypeError("fin is a frequency in MHz")
    return repr(value) if isinstance(value, float) else str(value)


class SimBoard:
    """One running clockbench-sim: its socket path, its console and its request log."""

    def __init__(self, program: str, directory: Path, eeprom_file: Path, *,
                 output: Optional[Path] = None, name: str = "board",
                 revision: int = 0, part: str = "4402", straps: int = 0,
                 eeprom: Optional[bytes] = None, trace: bool = True,
                 timing: Optional[str] = None,
                 fin: Union[int, float, str, None] = None) -> None:
        #: The clockbench-sim program this board runs.
        self.program = program
        self.directory = Path(directory)
        self.eeprom_file = Path(eeprom_file)
        self.name = name
        #: The device path, as clockbench.devices() lists it.
        self.path = str(self.directory / f"{name}.sock")
        if eeprom is not None:
            if len(eeprom) > 65536:
                raise ValueError("the EEPROM holds 65536 bytes")
            self.eeprom_file.write_bytes(bytes(eeprom) + b"\xff" * (65536 - len(eeprom)))
        env = dict(os.environ, PYXALINK_DEVICE_DIR=str(self.directory))
        #: The file the board's output goes to (its request log), or None for a pipe.
        self.output = Path(output) if output is not None else None
        # The board writes a request's trace line before it answers: in a file, another process
        # reading it after its request finds that line there.
        stdout = open(self.output, "w") if self.output is not None else subprocess.PIPE
        self._process = subprocess.Popen(
            [program, "--name", name, "--revision", str(revision), "--part", str(part),
             "--straps", str(straps), "--eeprom", str(self.eeprom_file)] +
            (["--trace"] if trace else []) + (["--timing", timing] if timing else []) +
            (["--fin", _megahertz(fin)] if fin is not None else []),
            stdin=subprocess.PIPE, stdout=stdout, stderr=subprocess.PIPE, env=env,
            text=True, bufsize=1)
        if self.output is not None:
            stdout.close()
        self._log: List[str] = []
        self._log_lock = threading.Lock()
        self._answers: "queue.Queue[Optional[str]]" = queue.Queue()
        self._errors: List[str] = []
        self._sync = 0
        self._stopped = False
        self._reader = threading.Thread(target=self._read_stdout, daemon=True)
        self._reader.start()
        self._stderr_reader = threading.Thread(target=self._read_stderr, daemon=True)
        self._stderr_reader.start()
        try:
            self._wait_for_banner()
        except BaseException:
            self.stop()
            raise

    # The board's output lines, from its pipe or, as it writes them, from its file.
    def _output_lines(self) -> Iterator[str]:
        if self.output is None:
            assert self._process.stdout is not None
            yield from self._process.stdout
            return
        with open(self.output) as f:
            pending = ""
            while True:
                chunk = f.readline()
                if chunk:
                    pending += chunk
                    if pending.endswith("\n"):
                        yield pending
                        pending = ""
                elif self._process.poll() is not None:
                    rest = f.read()
                    if rest or pending:
                        yield from (pending + rest).splitlines(keepends=True)
                    return
                else:
                    time.sleep(0.005)

    # The board's output: trace lines into the log, everything else is an answer.
    def _read_stdout(self) -> None:
        for line in self._output_lines():
            line = line.rstrip("\n")
            if _TRACE_LINE.match(line):
                with self._log_lock:
                    self._log.append(line)
            else:
                self._answers.put(line)
        self._answers.put(None)

    def _read_stderr(self) -> None:
        assert self._process.stderr is not None
        for line in self._process.stderr:
            self._errors.append(line.rstrip("\n"))

    def _next_answer(self) -> str:
        try:
            line = self._answers.get(timeout=_ANSWER_TIMEOUT)
        except queue.Empty:
            raise SimBoardError(f"{self.name}: no answer from the board") from None
        if line is None:
            raise SimBoardError(f"{self.name}: the board ended: {' '.join(self._errors)}")
        return line

    def _wait_for_banner(self) -> None:
        deadline_lines = 20
        while deadline_lines:
            line = self._next_answer()
            if line.startswith("clockbench-sim: board on "):
                # The rest of the banner ends with the console's invitation.
                while not self._next_answer().startswith("type help"):
                    pass
                return
            deadline_lines -= 1
        raise SimBoardError(f"{self.name}: unexpected start-up output")

    def console(self, command: str) -> str:
        """Runs one console line (help, plug, unplug, nack on|off, fail N, regs, ...) and
        returns its answer; raises ValueError for a line the console cannot do, so that a
        typo does not leave a test running without its fault."""
        if "\n" in command:
            raise ValueError("one console line at a time")
        self._sync += 1
        # An unknown command is echoed back, so it marks where the answer ends.
        marker = f"sync-{self._sync}"
        assert self._process.stdin is not None
        try:
            self._process.stdin.write(f"{command}\n{marker}\n")
            self._process.stdin.flush()
        except (BrokenPipeError, ValueError):
            raise SimBoardError(f"{self.name}: the board is not running") from None
        lines = []
        while True:
            line = self._next_answer()
            if line.startswith(f'cannot do "{marker}"'):
                break
            lines.append(line)
        refused = [line for line in lines if line.startswith('cannot do "')]
        if refused:
            raise ValueError(f"{self.name}: {refused[0]}")
        return "\n".join(lines)

    def log(self) -> List[str]:
        """Every request the board has answered so far, one trace line each (empty for a board
        started with trace=False)."""
        self.console("")  # the sync behind it orders every trace line printed before it
        with self._log_lock:
            return list(self._log)

    def requests_during(self, action: Callable[[], object]) -> List[str]:
        """The trace lines of the requests made while `action` runs."""
        before = len(self.log())
        action()
        return self.log()[before:]

    def registers(self) -> bytes:
        """R0..R7 as the chip holds them (read at the console, no request is made)."""
        first = self.console("regs").splitlines()[0]
        return bytes(int(item.split("=")[1], 16) for item in first.split())

    def ports(self) -> bytes:
        """Ports 0..3 as a read gives them."""
        return bytes(int(item.split("=")[1], 16) for item in self.console("ports").split())

    def eeprom(self, address: int, length: int = 16) -> bytes:
        """EEPROM bytes, read at the console."""
        out = bytearray()
        for line in self.console(f"eeprom {address:X} {length}").splitlines():
            out += bytes(int(b, 16) for b in line.split(":", 1)[1].split())
        return bytes(out)

    def outputs(self) -> List[Optional[float]]:
        """The clock on each output pair Y0..Y10 in MHz, as a frequency counter on it would read
        it; None where the output carries none (disabled, its PLL path not locked, no input
        clock). Needs an input clock (the ``fin`` option, or ``console("fin 125")``)."""
        clocks: List[Optional[float]] = []
        for line in self.console("outputs").splitlines():
            found = _OUTPUT_LINE.match(line)
            if found:
                clocks.append(float(found.group(1)) if found.group(1) else None)
        if len(clocks) != 11:
            raise SimBoardError(f"{self.name}: unexpected outputs answer")
        return clocks

    def unplug(self) -> None:
        self.console("unplug")

    def plug(self) -> None:
        self.console("plug")

    def nack(self, on: bool = True) -> None:
        self.console("nack on" if on else "nack off")

    def fail(self, n: int) -> None:
        """The n-th request from now fails."""
        self.console(f"fail {n}")

    @property
    def pid(self) -> int:
        return self._process.pid

    @property
    def running(self) -> bool:
        return self._process.poll() is None

    def stop(self) -> int:
        """Quits the board (its EEPROM file is saved) and returns its exit status."""
        if self._stopped:
            return self._process.returncode
        self._stopped = True
        try:
            assert self._process.stdin is not None
            self._process.stdin.write("quit\n")
            self._process.stdin.close()
        except (BrokenPipeError, ValueError, OSError):
            pass
        try:
            self._process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        self._reader.join(timeout=5)
        self._stderr_reader.join(timeout=5)
        return self._process.returncode

    def __repr__(self) -> str:
        return f"<SimBoard {self.path}>"


def pytest_addoption(parser: pytest.Parser) -> None:
    parser.addoption("--clockbench-sim", default=None, metavar="PATH",
                     help="the clockbench-sim program for the sim_board fixture")


def pytest_configure(config: pytest.Config) -> None:
    config.addinivalue_line(
        "markers", "sim_board(revision=0, part='4402', straps=0, eeprom=None, trace=True, "
        "timing=None, fin=None): options of the simulated board the sim_board fixture starts")


def _device_folder_base() -> Optional[str]:
    # Short: a socket path has room for 107 bytes, and pytest's temporary folders can be long.
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    return runtime if runtime and os.path.isdir(runtime) else None


@pytest.fixture
def make_sim_board(request: pytest.FixtureRequest, tmp_path: Path,
                   monkeypatch: pytest.MonkeyPatch) -> Iterator[Callable[..., SimBoard]]:
    """Starts simulated boards in the test's own device directory; all stop after the test."""
    program = find_sim_program(request.config.getoption("--clockbench-sim"))
    directory = Path(tempfile.mkdtemp(prefix="cb-sim-", dir=_device_folder_base()))
    os.chmod(directory, 0o700)
    boards: List[SimBoard] = []

    def make(name: Optional[str] = None, **options: Union[int, str, bytes, None]) -> SimBoard:
        name = name or ("board" if not boards else f"board{len(boards) + 1}")
        board = SimBoard(program, directory, tmp_path / f"{name}-eeprom.bin", name=name,
                         **options)  # type: ignore[arg-type]
        if not boards:
            monkeypatch.setenv("PYXALINK_DEVICE_DIR", str(directory))
            monkeypatch.setenv("PYXALINK_DEVICE", board.path)
        boards.append(board)
        return board

    try:
        yield make
    finally:
        problems = []
        for board in boards:
            if not board._stopped and not board.running:
                problems.append(f"{board.name} ended during the test: {board._errors}")
            status = board.stop()
            if status not in (0, None) and not problems:
                problems.append(f"{board.name} exited with {status}: {board._errors}")
        shutil.rmtree(directory, ignore_errors=True)
        if problems:
            raise SimBoardError("; ".join(problems))


@pytest.fixture
def sim_board(request: pytest.FixtureRequest,
              make_sim_board: Callable[..., SimBoard]) -> SimBoard:
    """A simulated board of this test's own; open it with clockbench.open()."""
    marker = request.node.get_closest_marker("sim_board")
    options = dict(marker.kwargs) if marker else {}
    return make_sim_board(**options)
