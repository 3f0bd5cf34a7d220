# SPDX-License-Identifier: MIT
# `cmake --install` puts the package where the system's Python 3 looks, and the installed copy
# works on its own.
import os
import subprocess
import sys
from pathlib import Path

import pytest
from conftest import run_python

import clockbench

BUILD = os.environ["CLOCKBENCH_BUILD_DIR"]
PACKAGE = {"__init__.py", "_errors.py", "pytest_plugin.py", "pytest_pool.py", "_clockbench.pyi",
           "py.typed"}
DIST_INFO = {"METADATA", "entry_points.txt", "top_level.txt"}


def install(*args, destdir=None):
    env = dict(os.environ)
    if destdir:
        env["DESTDIR"] = str(destdir)
    subprocess.run(["cmake", "--install", BUILD, *args], check=True, env=env,
                   capture_output=True, text=True, timeout=120)


def interpreter_path():
    out = subprocess.run([sys.executable, "-c", "import sys; print('\\n'.join(sys.path))"],
                         capture_output=True, text=True, check=True, env={}).stdout
    return out.splitlines()


@pytest.mark.parametrize("prefix, folder", [
    ("/usr", "lib/python3/dist-packages"),
    ("/usr/local", f"lib/python{sys.version_info[0]}.{sys.version_info[1]}/dist-packages"),
])
def test_the_component_goes_where_the_systems_python_looks(tmp_path, prefix, folder):
    install("--component", "python3-clockbench", "--prefix", prefix, destdir=tmp_path)
    package = tmp_path / prefix.lstrip("/") / folder / "clockbench"
    installed = [p for p in tmp_path.rglob("*") if p.is_file()]
    files = {p.relative_to(package).as_posix() for p in installed if package in p.parents}
    core = {f for f in files if f.startswith("_clockbench.cpython-") and f.endswith(".so")}
    assert len(core) == 1 and files == PACKAGE | core
    # Beside it only its metadata, as an installer leaves it; nothing of the module elsewhere (the
    # package's documents may lie beside).
    dist_info = {p.name for p in installed if p.parent.name.endswith(".dist-info")}
    assert dist_info == DIST_INFO
    assert [p.parent for p in installed if p.name == "METADATA"] == [
        package.parent / f"clockbench-{clockbench.__version__}.dist-info"]
    assert not [p for p in installed if package not in p.parents and p.suffix in (".py", ".so")]
    assert f"{prefix}/{folder}" in interpreter_path()


def test_the_installed_copy_works_on_its_own(tmp_path, sim_board):
    prefix = tmp_path / "prefix"
    install("--prefix", str(prefix))
    site = prefix / "lib/python3/dist-packages"
    library = next(prefix.rglob("libpyxalink.so.1"))
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    env.update(PYTHONPATH=str(site), LD_LIBRARY_PATH=str(library.parent))
    code = ("import clockbench, importlib.metadata as m\n"
            "assert m.version('clockbench') == clockbench.__version__, m.version('clockbench')\n"
            "assert [e.value for e in m.entry_points(group='pytest11') if e.dist.name == "
            "'clockbench'] == ['clockbench.pytest_plugin']\n"
            "with clockbench.open() as board:\n"
            "    print(board.registers.hex())\n"
            "print(clockbench.__file__)\n"
            "print(next(l.split()[-1] for l in open('/proc/self/maps') if 'libpyxalink' in l))\n")
    done = run_python(code, env=env)
    assert done.returncode == 0, done.stderr
    registers, module, loaded = done.stdout.splitlines()[-3:]
    assert bytes.fromhex(registers) == sim_board.registers()
    assert Path(module).parent == site / "clockbench"
    assert Path(loaded).resolve() == library.resolve()
