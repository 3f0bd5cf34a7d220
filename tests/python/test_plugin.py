# SPDX-License-Identifier: MIT
# The plugin's fixture as a user has it: a suite of their own, run by pytest in a process of its
# own, with clockbench-sim found beside the module in its build tree, or on PATH.
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import clockbench

USER_CONFTEST = 'pytest_plugins = ["clockbench.pytest_plugin"]\n'

USER_TESTS = '''
import json, os, stat
import pytest
import clockbench

def record(sim_board, tmp_path):
    with open(os.environ["RECORD"], "a") as f:
        f.write(json.dumps({"dir": str(sim_board.directory), "pid": sim_board.pid,
                            "program": sim_board.program,
                            "mode": stat.S_IMODE(os.stat(sim_board.directory).st_mode),
                            "eeprom": str(sim_board.eeprom_file), "tmp": str(tmp_path)}) + "\\n")

def test_divider(sim_board, tmp_path):
    with clockbench.open() as board:
        board.fields["Divider N"] = 3
        board.eeprom.write(0x10, b"\\x5a")
    assert sim_board.registers()[7] & 0x0F == 3
    record(sim_board, tmp_path)

@pytest.mark.sim_board(straps=1)
def test_straps(sim_board, tmp_path):
    with clockbench.open() as board:
        assert board.chip_address == 0xD1
        assert board.eeprom.read(0x10) == b"\\xff"  # a board of its own: nothing of the other test
    record(sim_board, tmp_path)
'''


def run_user_suite(tmp_path, env, conftest=True):
    suite = tmp_path / "suite"
    suite.mkdir()
    if conftest:
        (suite / "conftest.py").write_text(USER_CONFTEST)
    (suite / "test_user.py").write_text(USER_TESTS)
    return subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                           str(suite)], cwd=suite, env=env, capture_output=True, text=True,
                          timeout=120)


def user_env(**changes):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("PYXALINK_") and k != "CLOCKBENCH_SIM"}
    env.update(changes)
    return env


@pytest.mark.parametrize("found", ["in the build tree", "on PATH"])
def test_each_test_gets_a_private_board_that_is_gone_afterwards(tmp_path, found):
    record = tmp_path / "record.jsonl"
    sim = Path(os.environ["CLOCKBENCH_SIM"]).resolve()
    env = user_env(RECORD=str(record))
    expected = str(sim)
    if found == "on PATH":
        # A copy of the package away from the build tree, and the program in a folder on PATH.
        package = Path(clockbench.__file__).parent
        shutil.copytree(package, tmp_path / "site" / "clockbench")
        (tmp_path / "bin").mkdir()
        (tmp_path / "bin" / "clockbench-sim").symlink_to(sim)
        expected = str(tmp_path / "bin" / "clockbench-sim")
        # The library as an installed one is found: by the loader's path, not the build's run path.
        env.update(PYTHONPATH=str(tmp_path / "site"),
                   LD_LIBRARY_PATH=str(Path(os.environ["CLOCKBENCH_BUILD_DIR"]) / "bridge"),
                   PATH=str(tmp_path / "bin") + os.pathsep + env["PATH"])
    done = run_user_suite(tmp_path, env)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "2 passed" in done.stdout
    runs = [json.loads(line) for line in record.read_text().splitlines()]
    assert len({r["dir"] for r in runs}) == 2
    for r in runs:
        assert r["program"] == expected
        assert r["mode"] == 0o700
        assert Path(r["eeprom"]).parent == Path(r["tmp"])
        assert not Path(r["dir"]).exists()
        try:
            os.kill(r["pid"], 0)
        except ProcessLookupError:
            pass
        else:
            raise AssertionError(f"clockbench-sim {r['pid']} still runs")
    first = next(r for r in runs if "test_divider" in r["tmp"])
    # Written during the test, saved when the board stopped.
    kept = Path(first["eeprom"]).read_bytes()
    assert len(kept) == 65536 and kept[0x10] == 0x5A


def test_the_entry_point_loads_the_plugin_without_a_conftest(tmp_path):
    # The package's metadata beside it names the plugin, as an installed package's does.
    done = run_user_suite(tmp_path, user_env(RECORD=str(tmp_path / "record.jsonl")),
                          conftest=False)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "2 passed" in done.stdout


def test_a_missing_program_is_a_clear_error(tmp_path):
    done = run_user_suite(tmp_path, user_env(RECORD=str(tmp_path / "r"),
                                             CLOCKBENCH_SIM=str(tmp_path / "nowhere")))
    assert done.returncode == 1
    assert "is not an executable clockbench-sim" in done.stdout
    assert "2 error" in done.stdout
