# SPDX-License-Identifier: MIT
# The README's Python section runs as it stands: its script against a simulated board, its test
# files through pytest.
import os
import re
import subprocess
import sys
from pathlib import Path

README = Path(os.environ["CLOCKBENCH_SOURCE_DIR"]) / "README.md"


def python_files():
    text = README.read_text()
    section = text.split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
    files = {}
    for block in re.findall(r"```python\n(.*?)```", section, flags=re.S):
        name = re.match(r"# (\S+\.py)\n", block).group(1)
        files[name] = block
    return files


def test_the_files_are_there():
    assert set(python_files()) == {"lab.py", "conftest.py", "test_divider.py",
                                   "test_plan_on_the_board.py"}


def test_the_script_runs_against_a_board(sim_board, tmp_path):
    firmware = bytes(range(256)) * 2
    (tmp_path / "OrvaneFw.bin").write_bytes(firmware)
    (tmp_path / "lab.py").write_text(python_files()["lab.py"])
    done = subprocess.run([sys.executable, "lab.py"], cwd=tmp_path, capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    out = done.stdout
    assert repr([sim_board.path]) in out
    assert sim_board.registers()[7] & 0x3F == 0x15  # Divider M 1, Divider N 5
    assert sim_board.eeprom(0, len(firmware)) == firmware
    assert sim_board.eeprom(0xA000, 8) == sim_board.registers()
    assert (tmp_path / "tuned.cbregs").read_text().startswith("clockbench-registers 1\n")
    assert len(re.findall(r"s  PLL locked: True", out)) == 3


def test_the_test_files_pass_under_pytest(tmp_path):
    for name in ("conftest.py", "test_divider.py", "test_plan_on_the_board.py"):
        (tmp_path / name).write_text(python_files()[name])
    env = {k: v for k, v in os.environ.items() if not k.startswith("PYXALINK_")}
    done = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider"],
                          cwd=tmp_path, env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "2 passed" in done.stdout
