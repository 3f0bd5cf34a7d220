# SPDX-License-Identifier: MIT
"""A pool of boards for parallel test runs (pytest-xdist), loaded with clockbench.pytest_plugin.

A test that asks for ``pool_board`` gets one board of the pool for its own while it runs; one
that asks for ``pool_boards`` gets several at once (two, or as many as its marker says)::

    def test_divider(pool_board):
        with clockbench.open() as board:          # the environment names pool_board.path
            board.fields["Divider N"] = 5

    @pytest.mark.pool_boards(2)
    def test_two(pool_boards):
        first, second = pool_boards
        with first.open() as a, second.open() as b:   # both at once
            ...

The pool is the boards the library lists (USB, USB/IP, sockets forwarded over ssh), or with
``--clockbench-sim-boards N`` N simulated boards the plugin starts for the whole run
(``--clockbench-sim-timing usb-fs`` makes them answer as slowly as a real bridge). Run with
``pytest -n 4`` and each worker takes a free board per test: a lock file per board, held from
the test's set-up to its end, so that no two tests ever share a board, also between their opens,
also across two pytest runs on one machine. A test waits while every board is taken, for
``--clockbench-pool-wait`` seconds (default 300). A board keeps what the test before left in it.
"""

from __future__ import annotations

import errno
import fcntl
import hashlib
import json
import os
import shutil
import tempfile
import time
from pathlib import Path
from typing import Callable, Dict, Iterator, List, Optional

import pytest

from clockbench.pytest_plugin import (SimBoard, _TRACE_LINE, _device_folder_base,
                                      find_sim_program)

__all__ = ["BoardPool", "PoolBoard", "PoolError"]

_POLL = 0.02
_INPUT_KEY = "clockbench_pool"


class PoolError(RuntimeError):
    """The pool has no board to give, or not within the time."""


def _private_folder(path: Path) -> Path:
    """`path`, made 0700 if new; refused when another user owns it or others may write to it,
    since a lock file planted there would keep a board from the tests."""
    path.mkdir(mode=0o700, parents=True, exist_ok=True)
    st = path.lstat()
    if not path.is_dir() or path.is_symlink() or st.st_uid != os.getuid() or st.st_mode & 0o022:
        raise PoolError(f"{path} is not a private folder of this user; the pool's locks "
                        "cannot be kept there")
    return path


def default_lock_folder() -> Path:
    """Where the locks of listed boards are kept: one place per user, so that two pytest runs
    on one machine take turns too."""
    base = _device_folder_base()
    return Path(base) / "clockbench-pool" if base else Path(f"/tmp/clockbench-pool-{os.getuid()}")


class PoolBoard:
    """One board of the pool, held by this test until it ends."""

    def __init__(self, path: str, log_file: Optional[str] = None) -> None:
        #: The device path, as clockbench.devices() lists it and clockbench.open() takes it.
        self.path = path
        self._log_file = log_file

    @property
    def simulated(self) -> bool:
        """True for a board the plugin started (it has a request log)."""
        return self._log_file is not None

    def open(self, **options):
        """clockbench.open() on this board."""
        import clockbench
        return clockbench.open(self.path, **options)

    def log(self) -> List[str]:
        """Every request the board has answered since the run began, one trace line each, the
        tests' before this one's included."""
        if self._log_file is None:
            raise PoolError(f"{self.path} is not a simulated board: it keeps no request log")
        with open(self._log_file) as f:
            return [line.rstrip("\n") for line in f if _TRACE_LINE.match(line)]

    def requests_during(self, action: Callable[[], object]) -> List[str]:
        """The trace lines of the requests made while `action` runs."""
        before = len(self.log())
        action()
        return self.log()[before:]

    def __repr__(self) -> str:
        return f"<PoolBoard {self.path}>"


def _let_go(fd: int) -> None:
    os.ftruncate(fd, 0)  # no holder named any more
    os.close(fd)


class _Lease:
    """Boards taken: a locked file each, which the process's end also lets go."""

    def __init__(self, boards: List[PoolBoard], files: List[int]) -> None:
        self.boards = boards
        self._files = files

    def release(self) -> None:
        for fd in self._files:
            _let_go(fd)
        self._files = []


class BoardPool:
    """The boards of a run and their locks. `paths` None: the library's list, read when first
    needed."""

    def __init__(self, lock_folder: Path, paths: Optional[List[str]] = None,
                 logs: Optional[Dict[str, str]] = None, device_folder: Optional[str] = None,
                 wait: float = 300.0) -> None:
        self.lock_folder = Path(lock_folder)
        self._paths = paths
        self.logs = logs or {}
        #: For simulated boards, the device directory they are in.
        self.device_folder = device_folder
        self.wait = wait

    @property
    def paths(self) -> List[str]:
        if self._paths is None:
            import clockbench
            self._paths = list(clockbench.devices())
        return self._paths

    def _lock_file(self, path: str) -> Path:
        # Not <name>.lock beside a socket: that one is the library's own.
        digest = hashlib.sha256(path.encode("utf-8", "surrogateescape")).hexdigest()[:20]
        return self.lock_folder / f"pool-{digest}.lock"

    def _try_lock(self, path: str, holder: str) -> Optional[int]:
        fd = os.open(self._lock_file(path), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC | os.O_NOFOLLOW,
                     0o600)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError as e:
            os.close(fd)
            if e.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
                return None
            raise
        # Who holds it, for the message of a test that waited in vain.
        os.ftruncate(fd, 0)
        os.pwrite(fd, holder.encode("utf-8", "replace") + b"\n", 0)
        return fd

    def _holder(self, path: str) -> str:
        try:
            holder = self._lock_file(path).read_text(errors="replace").strip()
        except OSError:
            holder = ""
        return f"held by {holder}" if holder else "free"

    def take(self, count: int, holder: str, first: int = 0) -> _Lease:
        """`count` boards at once, trying them from index `first` on, waiting up to the pool's
        wait while fewer are free. All or none: a test never holds some while it waits for
        more, so two tests that want two each cannot block each other."""
        paths = self.paths
        if not paths:
            raise PoolError("the pool has no board: the library lists none (connect one, or "
                            "run with --clockbench-sim-boards N)")
        if count > len(paths):
            raise PoolError(f"the test asks for {count} boards; the pool has {len(paths)}")
        _private_folder(self.lock_folder)
        order = paths[first % len(paths):] + paths[:first % len(paths)]
        deadline = time.monotonic() + self.wait
        # The pool's own lock makes each look at the boards whole, so that of two tests waiting
        # for two boards one gets both rather than each one.
        pool_lock = os.open(self.lock_folder / "pool.lock",
                            os.O_RDWR | os.O_CREAT | os.O_CLOEXEC | os.O_NOFOLLOW, 0o600)
        try:
            while True:
                fcntl.flock(pool_lock, fcntl.LOCK_EX)
                taken: List[int] = []
                chosen: List[str] = []
                try:
                    for path in order:
                        fd = self._try_lock(path, holder)
                        if fd is not None:
                            taken.append(fd)
                            chosen.append(path)
                            if len(taken) == count:
                                break
                finally:
                    if len(taken) < count:
                        for fd in taken:
                            _let_go(fd)
                    fcntl.flock(pool_lock, fcntl.LOCK_UN)
                if len(taken) == count:
                    return _Lease([PoolBoard(p, self.logs.get(p)) for p in chosen], taken)
                if time.monotonic() >= deadline:
                    held = "; ".join(f"{p} {self._holder(p)}" for p in paths)
                    raise PoolError(f"no {count} free board{'s' if count > 1 else ''} within "
                                    f"{self.wait:g} s: {held}")
                time.sleep(_POLL)
        finally:
            os.close(pool_lock)

    def to_input(self) -> str:
        return json.dumps({"lock_folder": str(self.lock_folder), "paths": self._paths,
                           "logs": self.logs, "device_folder": self.device_folder,
                           "wait": self.wait})

    @classmethod
    def from_input(cls, text: str) -> "BoardPool":
        d = json.loads(text)
        return cls(Path(d["lock_folder"]), d["paths"], d["logs"], d["device_folder"], d["wait"])


class _SimulatedPool:
    """N simulated boards in a private device directory of their own, for the whole run."""

    def __init__(self, program: str, count: int, timing: Optional[str], wait: float) -> None:
        self.folder = Path(tempfile.mkdtemp(prefix="cb-pool-", dir=_device_folder_base()))
        os.chmod(self.folder, 0o700)
        self.boards: List[SimBoard] = []
        try:
            for i in range(1, count + 1):
                name = f"board{i}"
                self.boards.append(SimBoard(program, self.folder, self.folder / f"{name}.eeprom",
                                            name=name, timing=timing,
                                            output=self.folder / f"{name}.log"))
        except BaseException:
            self.stop()
            raise
        self.pool = BoardPool(self.folder, [b.path for b in self.boards],
                              {b.path: str(b.output) for b in self.boards}, str(self.folder),
                              wait)

    def stop(self) -> None:
        for board in self.boards:
            board.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def pytest_addoption(parser: pytest.Parser) -> None:
    group = parser.getgroup("clockbench", "clockbench boards")
    group.addoption("--clockbench-sim-boards", type=int, default=None, metavar="N",
                    help="a pool of N simulated boards for pool_board / pool_boards (default: "
                    "the boards the library lists)")
    group.addoption("--clockbench-sim-timing", default=None, metavar="T",
                    choices=("instant", "usb-fs", "usb-hs"),
                    help="how fast the pool's simulated boards answer (clockbench-sim --timing)")
    group.addoption("--clockbench-pool-wait", type=float, default=300.0, metavar="SECONDS",
                    help="how long a test waits for a free board of the pool (default 300)")


def pytest_configure(config: pytest.Config) -> None:
    config.addinivalue_line(
        "markers", "pool_boards(count=2): how many boards of the pool the pool_boards fixture "
        "gives the test at once")
    worker_input = getattr(config, "workerinput", None)
    if worker_input is not None and _INPUT_KEY in worker_input:
        # An xdist worker: the boards are the controller's.
        config._clockbench_pool = BoardPool.from_input(worker_input[_INPUT_KEY])
        return
    count = config.getoption("--clockbench-sim-boards")
    if count is not None and count < 1:
        raise pytest.UsageError("--clockbench-sim-boards needs at least 1 board")
    if count is None:
        config._clockbench_pool = BoardPool(default_lock_folder(),
                                            wait=config.getoption("--clockbench-pool-wait"))


@pytest.hookimpl(tryfirst=True)
def pytest_sessionstart(session: pytest.Session) -> None:
    # The simulated boards start with the run (not for --help), before xdist starts its workers
    # and hands them the pool.
    config = session.config
    count = config.getoption("--clockbench-sim-boards")
    if count is None or hasattr(config, "_clockbench_pool"):
        return
    simulated = _SimulatedPool(find_sim_program(config.getoption("--clockbench-sim")), count,
                               config.getoption("--clockbench-sim-timing"),
                               config.getoption("--clockbench-pool-wait"))
    config._clockbench_sim_pool = simulated
    config._clockbench_pool = simulated.pool


def pytest_unconfigure(config: pytest.Config) -> None:
    simulated = getattr(config, "_clockbench_sim_pool", None)
    if simulated is not None:
        simulated.stop()


@pytest.hookimpl(optionalhook=True)
def pytest_configure_node(node) -> None:
    """xdist's controller hands its pool to each worker it starts."""
    node.workerinput[_INPUT_KEY] = node.config._clockbench_pool.to_input()


def _worker_index() -> int:
    worker = os.environ.get("PYTEST_XDIST_WORKER", "")
    return int(worker[2:]) if worker.startswith("gw") and worker[2:].isdigit() else 0


@pytest.fixture
def _clockbench_pool_lease(request: pytest.FixtureRequest,
                           monkeypatch: pytest.MonkeyPatch) -> Iterator[List[PoolBoard]]:
    marker = request.node.get_closest_marker("pool_boards")
    if marker is not None:
        count = marker.args[0] if marker.args else marker.kwargs.get("count", 2)
    else:
        count = 2 if "pool_boards" in request.fixturenames else 1
    if not isinstance(count, int) or isinstance(count, bool) or count < 1:
        raise pytest.UsageError(f"pool_boards: count {count!r} is not a number of boards")
    pool: BoardPool = request.config._clockbench_pool
    # Each worker starts at a board of its own, so that with as many boards as workers nobody
    # waits and each worker keeps to one board.
    lease = pool.take(count, f"process {os.getpid()} ({request.node.nodeid})",
                      first=_worker_index())
    try:
        if pool.device_folder is not None:
            monkeypatch.setenv("PYXALINK_DEVICE_DIR", pool.device_folder)
        monkeypatch.setenv("PYXALINK_DEVICE", lease.boards[0].path)
        yield lease.boards
    finally:
        lease.release()


@pytest.fixture
def pool_board(_clockbench_pool_lease: List[PoolBoard]) -> PoolBoard:
    """A board of the pool for this test alone; clockbench.open() reaches it."""
    return _clockbench_pool_lease[0]


@pytest.fixture
def pool_boards(_clockbench_pool_lease: List[PoolBoard]) -> List[PoolBoard]:
    """Boards of the pool for this test alone, all at once: two, or as many as
    @pytest.mark.pool_boards(N) says. clockbench.open() reaches the first."""
    return _clockbench_pool_lease
