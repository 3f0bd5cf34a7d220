# SPDX-License-Identifier: MIT
# The pool of boards for parallel runs, as a user has it: a suite of their own run by pytest with
# xdist's workers, on simulated boards the plugin starts or on the boards the library lists.
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

from clockbench.pytest_pool import BoardPool

USER_CONFTEST = 'pytest_plugins = ["clockbench.pytest_plugin"]\n'

# Every test marks the board it holds with its number, in several opens with pauses between
# them: while a test pauses, the library's own lock is free, and only the pool keeps another test
# off the board. Each writes down where it ran and, for a simulated board, its log so far.
USER_TESTS = '''
import json, os, time
import pytest
import clockbench

def record(number, boards):
    entry = {"number": number, "worker": os.environ.get("PYTEST_XDIST_WORKER", ""),
             "paths": [b.path for b in boards],
             "logs": {b.path: b.log() for b in boards if b.simulated},
             "device": os.environ["PYXALINK_DEVICE"]}
    with open(os.path.join(os.environ["RECORD"], f"{number}.json"), "w") as f:
        json.dump(entry, f)

def mark(number, open_board):
    for _ in range(3):
        with open_board() as board:
            board.ports[1] = number
            time.sleep(0.03)
            board.ports[2] = number
        time.sleep(0.03)

@pytest.mark.parametrize("number", range(1, 9))
def test_one_board(pool_board, number):
    mark(number, clockbench.open)  # the environment names the test's board
    record(number, [pool_board])

@pytest.mark.pool_boards(2)
def test_two_boards(pool_boards):
    first, second = pool_boards
    assert first.path != second.path
    with first.open() as a, second.open() as b:  # both at once
        for _ in range(3):
            a.ports[1] = b.ports[1] = 9
            time.sleep(0.03)
            a.ports[2] = b.ports[2] = 9
    record(9, pool_boards)
'''

# A write of 9 to port 1 as the board's trace prints it: "97 value=0009 index=0001 ...".
PORT_WRITE = re.compile(r"^97 value=([0-9A-F]{4}) index=000[12] ")


def marks(log):
    """The test numbers a board's log shows, in order, one per port write."""
    return [int(m.group(1), 16) for m in map(PORT_WRITE.match, log) if m]


def assert_one_test_at_a_time(log, expected):
    """Each test's six writes in one run, never two tests' interleaved."""
    seen = marks(log)
    runs = [n for i, n in enumerate(seen) if i == 0 or seen[i - 1] != n]
    assert sorted(runs) == sorted(expected), f"tests took turns on one board: {runs}"
    assert all(seen.count(n) == 6 for n in expected), seen


def user_env(runtime, **changes):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PYXALINK_")}
    # The pool's and the boards' folders in a runtime folder of the test's own.
    env.update(XDG_RUNTIME_DIR=str(runtime), **changes)
    return env


@pytest.fixture
def runtime():
    # Short: the boards' socket paths must fit in 107 bytes.
    folder = Path(tempfile.mkdtemp(prefix="cb-rt-"))
    os.chmod(folder, 0o700)
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def run_user_suite(tmp_path, env, *args, tests=USER_TESTS):
    suite = tmp_path / "suite"
    suite.mkdir(exist_ok=True)
    (suite / "conftest.py").write_text(USER_CONFTEST)
    (suite / "test_user.py").write_text(tests)
    record = tmp_path / "record"
    record.mkdir(exist_ok=True)
    done = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                           *args, str(suite)], cwd=suite, env=dict(env, RECORD=str(record)),
                          capture_output=True, text=True, timeout=120)
    return done, [json.loads(p.read_text()) for p in sorted(record.glob("*.json"))]


def test_workers_take_turns_on_the_simulated_boards_and_never_share_one(tmp_path, runtime):
    # Four workers, two boards: half the time a worker waits for one.
    done, runs = run_user_suite(tmp_path, user_env(runtime), "-n", "4",
                                "--clockbench-sim-boards", "2")
    assert done.returncode == 0, done.stdout + done.stderr
    assert "9 passed" in done.stdout
    assert len(runs) == 9
    assert len({r["worker"] for r in runs}) > 1, "the tests ran in one worker"
    paths = {p for r in runs for p in r["paths"]}
    assert len(paths) == 2
    for r in runs:
        assert r["device"] == r["paths"][0]
    for path in paths:
        # The last test on a board saw every request made to it.
        log = max((r["logs"][path] for r in runs if path in r["logs"]), key=len)
        assert_one_test_at_a_time(log, [r["number"] for r in runs if path in r["paths"]])
    # The boards stop with the run.
    assert not list(runtime.glob("cb-pool-*"))


def test_the_pool_is_the_boards_the_library_lists(tmp_path, runtime, make_sim_board):
    # Boards found as a lab's are: in the device directory, none started by the plugin.
    boards = [make_sim_board(), make_sim_board()]
    env = user_env(runtime, PYXALINK_DEVICE_DIR=str(boards[0].directory))
    # Three workers on two boards: one always waits.
    done, runs = run_user_suite(tmp_path, env, "-n", "3")
    assert done.returncode == 0, done.stdout + done.stderr
    assert "9 passed" in done.stdout
    for board in boards:
        assert_one_test_at_a_time(board.log(),
                                  [r["number"] for r in runs if board.path in r["paths"]])
    assert all(not r["logs"] for r in runs)  # boards the plugin did not start have no log here


ONE_TEST = '''
def test_it(pool_board):
    pass
'''


@pytest.mark.parametrize("args, tests, boards, message", [
    ([], ONE_TEST, 0, "the pool has no board: the library lists none"),
    (["--clockbench-sim-boards", "1"], USER_TESTS.replace("range(1, 9)", "[]"), None,
     "the test asks for 2 boards; the pool has 1"),
    (["--clockbench-sim-boards", "0"], ONE_TEST, None, "needs at least 1 board"),
])
def test_a_pool_that_cannot_serve_says_why(tmp_path, runtime, args, tests, boards, message):
    env = user_env(runtime)
    if boards == 0:
        env["PYXALINK_DEVICE_DIR"] = str(runtime / "none")
    done, _ = run_user_suite(tmp_path, env, *args, tests=tests)
    assert done.returncode != 0
    assert message in done.stdout + done.stderr


TWO_BOARDS = '''
def test_it(pool_boards):
    pass
'''


def test_a_test_waits_for_taken_boards_and_names_their_holder(tmp_path, runtime,
                                                              make_sim_board):
    boards = [make_sim_board(), make_sim_board()]
    env = user_env(runtime, PYXALINK_DEVICE_DIR=str(boards[0].directory))
    wait = ("--clockbench-pool-wait", "0.3")
    # Another run holds the first board: the same lock folder, as a second pytest on one machine.
    pool = BoardPool(runtime / "clockbench-pool", [boards[0].path])
    lease = pool.take(1, "the other run")
    try:
        one, _ = run_user_suite(tmp_path, env, *wait, tests=ONE_TEST)
        two, _ = run_user_suite(tmp_path, env, *wait, tests=TWO_BOARDS)
    finally:
        lease.release()
    assert one.returncode == 0, one.stdout  # the other board is free
    # Two or none: the free board was taken for a moment and given back, naming nobody.
    assert two.returncode == 1
    assert (f"no 2 free boards within 0.3 s: {boards[0].path} held by the other run; "
            f"{boards[1].path} free") in two.stdout
    two, _ = run_user_suite(tmp_path, env, *wait, tests=TWO_BOARDS)
    assert two.returncode == 0, two.stdout


def test_the_readme_example_runs_as_it_stands(tmp_path, runtime):
    readme = Path(os.environ["CLOCKBENCH_SOURCE_DIR"]) / "README.md"
    section = readme.read_text().split("\n## Many boards\n", 1)[1].split("\n## ", 1)[0]
    [example] = [block for block in re.findall(r"```python\n(.*?)```", section, flags=re.S)
                 if block.startswith("# test_lab.py\n")]
    done, _ = run_user_suite(tmp_path, user_env(runtime), "-n", "2",
                             "--clockbench-sim-boards", "2", tests=example)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "2 passed" in done.stdout
