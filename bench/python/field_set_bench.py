#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A field set through Python beside the same set through the C++ ops call, per call.

One process, two clockbench-sim boards alike (without trace), one for each side, since a board has
one owner: each iteration makes one set of Divider N through the C++ ops call
(ApplyFieldAssignments, timed in C++, loaded from libcb_ops_field_set.so) and one through
board.fields["Divider N"] = v (timed here), in turns of which goes first. Both wait on 24 socket
round trips of the same kind; the binding's own cost is the median of the per-iteration
differences, which the machine's load touches alike on both sides.

usage: PYTHONPATH=BUILD/python python3 bench/python/field_set_bench.py BUILD [--calls N]
"""

import argparse
import ctypes
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

import clockbench
from clockbench.pytest_plugin import SimBoard


def measure(board, ops, calls):
    fields = board.fields

    def through_python(value):
        start = time.perf_counter_ns()
        fields["Divider N"] = value
        return time.perf_counter_ns() - start

    pairs = []
    for i in range(calls):
        # Each side sets the value the other just set back; which goes first alternates.
        if i % 2:
            ops_ns, py_ns = ops(3), through_python(5)
        else:
            py_ns, ops_ns = through_python(3), ops(5)
        if ops_ns < 0:
            raise RuntimeError("the C++ set failed")
        pairs.append((ops_ns, py_ns))
    return pairs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", type=Path)
    parser.add_argument("--calls", type=int, default=5000)
    args = parser.parse_args()
    library = ctypes.CDLL(str(args.build / "bench/python/libcb_ops_field_set.so"))
    ops = library.cb_ops_field_set
    ops.argtypes = [ctypes.c_uint]
    ops.restype = ctypes.c_longlong
    library.cb_ops_field_set_open.argtypes = [ctypes.c_char_p]

    with tempfile.TemporaryDirectory(prefix="cb-bench-") as folder:
        os.chmod(folder, 0o700)
        program = str(args.build / "boardsim/clockbench-sim")
        board_process = SimBoard(program, Path(folder), Path(folder) / "eeprom.bin", trace=False)
        ops_process = SimBoard(program, Path(folder), Path(folder) / "ops-eeprom.bin",
                               name="ops", trace=False)
        try:
            if library.cb_ops_field_set_open(ops_process.path.encode()) != 0:
                raise RuntimeError("the C++ side could not open its board")
            with clockbench.open(board_process.path) as board:
                measure(board, ops, 200)  # warm-up
                pairs = measure(board, ops, args.calls)
        finally:
            board_process.stop()
            ops_process.stop()

    ops_us = statistics.median(p[0] for p in pairs) / 1000
    py_us = statistics.median(p[1] for p in pairs) / 1000
    diffs = sorted((p[1] - p[0]) / 1000 for p in pairs)
    quartiles = statistics.quantiles(diffs, n=4)
    print(f"{args.calls} iterations, medians per call:")
    print(f"  C++ ops call (ApplyFieldAssignments)    {ops_us:8.1f} us")
    print(f"  Python board.fields['Divider N'] = v    {py_us:8.1f} us")
    print(f"  binding's own cost (median difference)  {statistics.median(diffs):8.1f} us "
          f"(quartiles {quartiles[0]:.1f} / {quartiles[2]:.1f}); goal <= 10 us")
    return 0


if __name__ == "__main__":
    sys.exit(main())
