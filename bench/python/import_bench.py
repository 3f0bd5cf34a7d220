#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""`import clockbench` beside `import json`, each in a fresh interpreter pinned to one core.

Each round starts two interpreters on the same core, one importing clockbench and one json, in
turns of which goes first; each times its own import with perf_counter (the interpreter's start
is the same for both and left out). The figure is the ratio of the medians, and the median of
the per-round ratios beside it.

usage: PYTHONPATH=BUILD/python python3 bench/python/import_bench.py [--rounds N] [--core C]
"""

import argparse
import os
import statistics
import subprocess
import sys

CHILD = "import time\nt = time.perf_counter()\nimport {module}\nprint(time.perf_counter() - t)\n"


def import_time(module, core):
    out = subprocess.run([sys.executable, "-c", CHILD.format(module=module)],
                         preexec_fn=lambda: os.sched_setaffinity(0, {core}),
                         capture_output=True, text=True, check=True).stdout
    return float(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=200)
    parser.add_argument("--core", type=int, default=max(os.sched_getaffinity(0)))
    args = parser.parse_args()
    ours, reference, ratios = [], [], []
    for i in range(args.rounds):
        pair = ("clockbench", "json") if i % 2 == 0 else ("json", "clockbench")
        took = {module: import_time(module, args.core) for module in pair}
        ours.append(took["clockbench"])
        reference.append(took["json"])
        ratios.append(took["clockbench"] / took["json"])
    a, b = statistics.median(ours), statistics.median(reference)
    print(f"core {args.core}, {args.rounds} rounds")
    print(f"import clockbench: median {a * 1e3:.2f} ms")
    print(f"import json:       median {b * 1e3:.2f} ms")
    print(f"ratio of medians {a / b:.2f}, median of per-round ratios "
          f"{statistics.median(ratios):.2f}")


if __name__ == "__main__":
    main()
