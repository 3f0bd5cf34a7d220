# SPDX-License-Identifier: MIT
"""Runs Debian's Orca with its debug log written line by line, so that a test reads what Orca
said as it says it (Orca keeps the file block-buffered). Arguments are Orca's own."""
import builtins
import runpy
import sys

ORCA = "/usr/bin/orca"
_log = next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--debug-file=")), None)
_open = builtins.open


def _open_log_by_lines(file, mode="r", *args, **kwargs):
    if file == _log and "w" in mode:
        kwargs["buffering"] = 1
    return _open(file, mode, *args, **kwargs)


builtins.open = _open_log_by_lines
sys.argv = [ORCA] + sys.argv[1:]
runpy.run_path(ORCA, run_name="__main__")
