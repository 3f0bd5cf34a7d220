#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Port reads per second: 4 simulated boards read from 4 threads of one process, beside 1 board
read from 1 thread of the same process, both sides pinned to the same cores (--cores). The boards
stand in for hardware beside the computer: their processes run pinned to cores of their own
(--board-cores), the same for both sides. With --timing usb-fs each answer takes as long as a
USB full-speed bridge's, so the figure shows what waits on the boards overlaps rather than what
the machine's cores can do.

Each side runs for --seconds, in turns, --rounds times; the figure is the ratio of the medians.

usage: PYTHONPATH=BUILD/python python3 bench/python/boards_bench.py [--cores 0-3]
           [--board-cores 4-7] [--timing usb-fs] [--seconds 2] [--rounds 5]
"""

import argparse
import os
import statistics
import tempfile
import threading
import time
from pathlib import Path

import clockbench
from clockbench.pytest_plugin import SimBoard, find_sim_program


def cores(text):
    first, _, last = text.partition("-")
    return set(range(int(first), int(last or first) + 1))


def reads_per_second(boards, seconds):
    counts = [0] * len(boards)
    stop = time.monotonic() + seconds

    def read(i, board):
        n = 0
        while time.monotonic() < stop:
            board.ports[0]
            n += 1
        counts[i] = n

    threads = [threading.Thread(target=read, args=(i, b)) for i, b in enumerate(boards)]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return sum(counts) / (time.monotonic() - start)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cores", default="0-3")
    parser.add_argument("--board-cores", default="4-7")
    parser.add_argument("--timing", default=None,
                        help="the boards' answer timing (clockbench-sim --timing), e.g. usb-fs")
    parser.add_argument("--seconds", type=float, default=2.0)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    program = find_sim_program()
    # The boards inherit the pinning in force when they start.
    os.sched_setaffinity(0, cores(args.board_cores))
    with tempfile.TemporaryDirectory(prefix="cb-bench-") as folder:
        directory = Path(folder)
        os.chmod(directory, 0o700)
        sims = [SimBoard(program, directory, directory / f"e{i}.bin", name=f"board{i}",
                         trace=False, timing=args.timing) for i in range(4)]
        os.sched_setaffinity(0, cores(args.cores))
        try:
            boards = [clockbench.open(s.path) for s in sims]
            one, four = [], []
            for _ in range(args.rounds):
                one.append(reads_per_second(boards[:1], args.seconds))
                four.append(reads_per_second(boards, args.seconds))
            for b in boards:
                b.close()
        finally:
            for s in sims:
                s.stop()
    print(f"1 board, 1 thread:   {statistics.median(one):9.0f} reads/s (median of {args.rounds})")
    print(f"4 boards, 4 threads: {statistics.median(four):9.0f} reads/s")
    print(f"ratio: {statistics.median(four) / statistics.median(one):.2f} x (goal >= 3.5)")


if __name__ == "__main__":
    main()
