# SPDX-License-Identifier: MIT
# Several boards in one script, threads on them, and waiting for a board another program holds.
import threading
import time

import pytest

import clockbench

from conftest import run_python


def test_two_boards_at_once_each_with_its_own_state(make_sim_board):
    first = make_sim_board(straps=0)
    second = make_sim_board(straps=3)
    with clockbench.open(first.path) as a, clockbench.open(second.path) as b:
        assert (a.device, b.device) == (first.path, second.path)
        assert (a.chip_address, b.chip_address) == (0xD0, 0xD3)
        b.clock = 100
        assert (a.clock, b.clock) == (400, 100)
        before = len(first.log())
        b.power(True)
        b.set(divider_n=3)
        assert b.get("divider_n") == {"Divider N": 3}
        assert len(first.log()) == before, "the second board's work reached the first"
        # Each board's requests carry its own chip address and mode.
        assert any(line.startswith("92 value=D302") for line in second.log())
        assert not any("D3" in line.split()[1] for line in first.log() if " value=" in line)


def test_threads_on_four_boards_each_read_only_their_own(make_sim_board):
    sims = [make_sim_board(straps=i) for i in range(4)]
    boards = [clockbench.open(s.path) for s in sims]
    wrong = []

    def read(board, straps):
        for _ in range(100):
            if board.ports[3] >> 6 != straps:
                wrong.append(board.device)

    threads = [threading.Thread(target=read, args=(b, i)) for i, b in enumerate(boards)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for b in boards:
        b.close()
    assert wrong == []


HOLD = """
import sys, time, clockbench
b = clockbench.open(sys.argv[1])
print("held", flush=True)
time.sleep(float(sys.argv[2]))
b.close()
"""


def test_wait_takes_the_board_once_its_holder_lets_go(sim_board):
    import subprocess, sys
    holder = subprocess.Popen([sys.executable, "-c", HOLD, sim_board.path, "1.5"],
                              stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline().strip() == "held"
        start = time.monotonic()
        with pytest.raises(clockbench.BoardInUse, match=r"process \d+ \(python"):
            clockbench.open(sim_board.path, wait=0.3)
        assert time.monotonic() - start >= 0.3
        with clockbench.open(sim_board.path, wait=20) as board:
            assert len(board.registers) == 8
        assert holder.wait(timeout=20) == 0
    finally:
        holder.kill()


def test_wait_is_checked(sim_board):
    with pytest.raises(ValueError, match="wait"):
        clockbench.open(wait=-1)
