# SPDX-License-Identifier: MIT
import os
import time

import pytest

pytest_plugins = ["clockbench.pytest_plugin"]


@pytest.fixture(autouse=True)
def _span():
    """Each test's start and end, for the time from the first test's start to the last one's end
    (one short line a test, appended in one write)."""
    start = time.time()
    yield
    with open(os.environ["POOL_BENCH_SPANS"], "a") as f:
        f.write(f"{start:.6f} {time.time():.6f}\n")
