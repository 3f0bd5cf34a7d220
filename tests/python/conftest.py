# SPDX-License-Identifier: MIT
# The module's tests use the plugin as a user's suite would.
import os
import subprocess
import sys
from pathlib import Path
from typing import Iterator, List

import pytest

import clockbench

pytest_plugins = ["clockbench.pytest_plugin"]


@pytest.fixture
def board(sim_board) -> Iterator[clockbench.Board]:
    """The test's simulated board, opened."""
    with clockbench.open() as b:
        yield b


def requests(log: List[str]) -> List[str]:
    """Trace lines without their answers: what was asked, in order."""
    return [line.split(" -> ")[0] for line in log]


def run_python(code: str, *, env=None, **kwargs) -> subprocess.CompletedProcess:
    """A script in a process of its own, seeing the same module."""
    return subprocess.run([sys.executable, "-c", code], env=env or dict(os.environ),
                          capture_output=True, text=True, timeout=60, **kwargs)
