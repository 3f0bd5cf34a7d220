#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""`import clockbench` beside `import json`, each in a fresh interpreter pinned to one core.

Each round starts two interpreters on the same core, one importing clockbench and one json, in
turns of which goes first; each times its own import with perf_counter (the interpreter's start
is the same for both and left out). The figure is the ratio of the medians, with the spread of
the per-round ratios (min-max) and their median beside it. The interpreter is Debian's
/usr/bin/python3 unless --python names another: the one the package depends on, whose standard
library is compiled and laid out as a user's is. The package's modules are compiled first, as
the package's installation compiles them.

usage: PYTHONPATH=BUILD/python python3 bench/python/import_bench.py [--rounds N] [--core C]
                                                                   [--python PATH]
"""

import argparse
import os
import statistics
import subprocess

COMPILE = ("import compileall, importlib.util, os\n"
           "package = os.path.dirname(importlib.util.find_spec('clockbench').origin)\n"
           "compileall.compile_dir(package, quiet=1)\n")
CHILD = "import time\nt = time.perf_counter()\nimport {module}\nprint(time.perf_counter() - t)\n"


def import_time(python, module, core):
    out = subprocess.run([python, "-c", CHILD.format(module=module)],
                         preexec_fn=lambda: os.sched_setaffinity(0, {core}),
                         capture_output=True, text=True, check=True).stdout
    return float(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=200)
    parser.add_argument("--core", type=int, default=max(os.sched_getaffinity(0)))
    parser.add_argument("--python", default="/usr/bin/python3")
    args = parser.parse_args()
    version = subprocess.run([args.python, "-c", "import sys; print(sys.version.split()[0])"],
                             capture_output=True, text=True, check=True).stdout.strip()
    # As installed: the package's postinst compiles its modules (py3compile), as the standard
    # library's are. A build tree holds only sources, and with PYTHONDONTWRITEBYTECODE set every
    # import would compile them anew, a cost no installed import pays.
    subprocess.run([args.python, "-c", COMPILE], check=True)
    ours, reference, ratios = [], [], []
    for i in range(args.rounds):
        pair = ("clockbench", "json") if i % 2 == 0 else ("json", "clockbench")
        took = {module: import_time(args.python, module, args.core) for module in pair}
        ours.append(took["clockbench"])
        reference.append(took["json"])
        ratios.append(took["clockbench"] / took["json"])
    a, b = statistics.median(ours), statistics.median(reference)
    print(f"pinned core {args.core}, interpreter {args.python} (Python {version}), "
          f"{args.rounds} rounds, modules compiled, load {os.getloadavg()[0]:.1f}")
    print(f"import clockbench: median {a * 1e3:.2f} ms")
    print(f"import json:       median {b * 1e3:.2f} ms")
    print(f"ratio of medians {a / b:.2f}, per-round ratios {min(ratios):.2f}-{max(ratios):.2f} "
          f"(median {statistics.median(ratios):.2f})")


if __name__ == "__main__":
    main()
