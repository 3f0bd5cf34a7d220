# SPDX-License-Identifier: MIT
# A board with an input clock: the command line's plan --apply, status and the plugin's outputs()
# against what the board's PLL does.
import json
import os
import subprocess
import time

import pytest

import clockbench


def cli(*args, check=True):
    program = os.environ.get("CLOCKBENCH_CLI")
    if not program:
        pytest.fail("CLOCKBENCH_CLI names no clockbench-cli")
    done = subprocess.run([program, *args], capture_output=True, text=True, timeout=60)
    if check:
        assert done.returncode == 0, done.stderr
    return done


def pll_locked():
    return json.loads(cli("status", "--json").stdout)["pll_lock"]


def wait_for_lock(expected=True, seconds=2.0):
    # The board takes its lock time (10 ms) to lock after a change.
    deadline = time.monotonic() + seconds
    while pll_locked() != expected:
        assert time.monotonic() < deadline, f"PLL lock never became {expected}"
        time.sleep(0.005)


@pytest.mark.parametrize("fin, p0, p1", [
    ("125", "156.25", "62.5"),
    # VCO 2.6 GHz: inductor 0 cannot hold it, so --apply also writes another inductor.
    ("130", "162.5", None),
])
def test_plan_apply_ends_locked_with_the_outputs_it_promised(make_sim_board, fin, p0, p1):
    sim = make_sim_board(fin=fin)
    cli("set", "divider-n=4")  # VCO 16 x Fin: far below every range
    time.sleep(0.05)
    assert not pll_locked() and sim.outputs()[0] is None

    args = ["plan", "--fin", fin, "--p0", p0, "--apply", "--json"]
    promised = json.loads(cli(*(args + (["--p1", p1] if p1 else []))).stdout)["settings"][0]
    wait_for_lock()
    out = sim.outputs()
    assert out[0:5] == [promised["p0_mhz"]] * 5
    if p1:
        assert out[5:10] == [promised["p1_mhz"]] * 5
    assert out[10] == float(fin)
    assert sim.registers()[0] & 0x80


@pytest.mark.sim_board(fin=125)
def test_status_follows_the_input_clock_and_a_lock_loss(sim_board):
    wait_for_lock()
    sim_board.console("fin 0")
    assert not pll_locked()
    assert "PLL lock: unlocked" in cli("status").stdout
    sim_board.console("fin 125")
    wait_for_lock()
    sim_board.console("unlock on")
    assert not pll_locked()
    sim_board.console("unlock off")
    wait_for_lock()


@pytest.mark.sim_board(fin=125)
def test_outputs_reads_each_pair(sim_board):
    wait_for_lock()
    assert sim_board.outputs() == [312.5] * 10 + [125.0]
    with clockbench.open() as board:
        board.set(**{"YP/YN [3]": 0, "P1 Bypass PLL": 1, "P0 Post Divider Enable": 0})
    assert sim_board.outputs() == [None] * 5 + [125.0] * 6


def test_outputs_without_an_input_clock_are_silent(sim_board):
    assert sim_board.outputs() == [None] * 11
    assert sim_board.registers()[0] & 0x80, "the PLL locks whatever the VCO, as before"
