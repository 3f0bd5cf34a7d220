# SPDX-License-Identifier: MIT
# A script and the command line send the same requests: each case runs on two fresh boards, once
# through the module and once through clockbench-cli, and the boards' logs (requests and
# answers) must be equal.
import os
import signal
import subprocess

import pytest

import clockbench

IMAGE = bytes((i * 29 + 3) & 0xFF for i in range(300))


@pytest.fixture
def cli():
    program = os.environ.get("CLOCKBENCH_CLI")
    if not program:
        pytest.fail("CLOCKBENCH_CLI names no clockbench-cli")

    def run(*args, check=True, **kwargs):
        done = subprocess.run([program, *args], capture_output=True, text=True, timeout=60,
                              **kwargs)
        if check:
            assert done.returncode == 0, done.stderr
        return done
    return run


@pytest.fixture
def files(tmp_path):
    (tmp_path / "fw.bin").write_bytes(IMAGE)
    (tmp_path / "set.cbregs").write_text(
        "clockbench-registers 1\n" + "".join(f"R{r} = 0x{v:02x}\n" for r, v in
                                             enumerate(b"\x00\x21\x35\x04\x23\x7f\x1e\x93")))
    return tmp_path


def without_time(path):
    return [line for line in path.read_text().splitlines() if not line.startswith("# Saved")]


def step(python, *cli_args, clock=400):
    return python, list(cli_args), clock


# Each case: steps, each one open-operation-close in either front end; a step's Python side gets
# the board and the folder of the files ("{dir}" on the command line).
CASES = {
    "set": [step(lambda b, f: b.set(**{"Divider N": 5, "Divider M": 1}),
                 "set", "Divider N=5", "Divider M=1")],
    "field assignment": [step(lambda b, f: b.fields.__setitem__("divider-p0", 3), "set", "divider-p0=3")],
    "regs and get": [step(lambda b, f: b.registers, "regs"),
                     step(lambda b, f: b.get("Divider N", "PLL Enable"), "get", "Divider N", "PLL Enable")],
    "status": [step(lambda b, f: b.status(), "status")],
    "freq": [step(lambda b, f: b.frequencies(fin_mhz=100.0), "freq", "--fin", "100")],
    "slot store and load": [step(lambda b, f: b.set(divider_n=7), "set", "divider_n=7"),
                            step(lambda b, f: b.slots["cfg1"].store(), "-y", "slot", "store", "cfg1"),
                            step(lambda b, f: b.set(divider_n=2), "set", "divider_n=2"),
                            step(lambda b, f: b.slots["cfg1"].load(), "slot", "load", "cfg1"),
                            step(lambda b, f: b.slots["cfg1"].read(), "slot", "show", "cfg1")],
    "download and verify": [step(lambda b, f: b.eeprom.download(IMAGE), "-y", "eeprom", "download", "{dir}/fw.bin"),
                            step(lambda b, f: b.eeprom.verify(f / "fw.bin"), "eeprom", "verify", "{dir}/fw.bin")],
    "eeprom bytes": [step(lambda b, f: b.eeprom.write(0x1230, b"\x12\x34"),
                          "-y", "eeprom", "write", "0x1230", "0x12", "0x34"),
                     step(lambda b, f: b.eeprom.read(0x1231), "eeprom", "read", "0x1231"),
                     step(lambda b, f: b.eeprom.read(0x1230, 20), "eeprom", "read", "0x1230", "20")],
    "i2c": [step(lambda b, f: b.i2c.write(0x86, b"\x0f\xf0"), "i2c", "write", "0x86", "0x0f", "0xf0"),
            step(lambda b, f: b.i2c.read(0x84, 3), "i2c", "read", "0x84", "3"),
            step(lambda b, f: b.i2c.write_words(0x84, [0x1234]), "i2c", "write-words", "0x84", "0x1234"),
            step(lambda b, f: b.i2c.read_words(0x84, 2), "i2c", "read-words", "0x84", "2")],
    "ports": [step(lambda b, f: b.ports.__setitem__(2, 0x5A), "port", "write", "2", "0x5a"),
              step(lambda b, f: b.ports[2], "port", "read", "2")],
    "power and switch": [step(lambda b, f: b.power(False), "power", "off"),
                         step(lambda b, f: b.power(True), "power", "on"),
                         step(lambda b, f: b.i2c_switch(False), "i2c-switch", "off"),
                         step(lambda b, f: b.i2c_switch(True), "i2c-switch", "on")],
    "monitor": [step(lambda b, f: list(b.monitor(interval=0.01, count=2, fin_mhz=100)),
                     "monitor", "--interval", "10", "--count", "2", "--fin", "100")],
    "register-set files": [step(lambda b, f: b.save(f / "python.cbregs"), "save", "{dir}/cli.cbregs"),
                           step(lambda b, f: b.load(f / "set.cbregs"), "-y", "load", "{dir}/set.cbregs")],
    "100 kHz": [step(lambda b, f: b.set(divider_m=2), "--clock", "100", "set", "divider_m=2", clock=100)],
}


@pytest.mark.parametrize("case", CASES)
def test_same_requests_as_the_command_line(make_sim_board, cli, files, case):
    through_python = make_sim_board(name="python")
    through_cli = make_sim_board(name="cli")
    for python, args, clock in CASES[case]:
        with clockbench.open(through_python.path, clock=clock) as board:
            python(board, files)
        cli("-d", through_cli.path, *[a.replace("{dir}", str(files)) for a in args])
    log = through_python.log()
    assert len(log) > len(CASES[case]) and log == through_cli.log()
    assert through_python.registers() == through_cli.registers()
    if (files / "cli.cbregs").exists():
        assert without_time(files / "python.cbregs") == without_time(files / "cli.cbregs")


def test_devices_are_what_list_prints(make_sim_board, cli, monkeypatch):
    make_sim_board(name="b1")
    make_sim_board(name="b2")
    assert clockbench.devices() == cli("list").stdout.splitlines()
    monkeypatch.delenv("PYXALINK_DEVICE")  # the whole list, not the one device chosen
    assert clockbench.devices() == cli("list").stdout.splitlines()
    assert [d for d in clockbench.devices() if not d.startswith("usb:")][-2:] == [
        os.path.join(os.environ["PYXALINK_DEVICE_DIR"], n) for n in ("b1.sock", "b2.sock")]


def test_in_use_both_ways_between_a_script_and_the_command_line(sim_board, cli):
    with clockbench.open():
        refused = cli("regs", check=False)
        assert refused.returncode == 3 and "in use" in refused.stderr
    holder = subprocess.Popen([os.environ["CLOCKBENCH_CLI"], "monitor", "--interval", "50"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        holder.stdout.readline()  # the first line: the command line has the board
        with pytest.raises(clockbench.BoardInUse):
            clockbench.open()
    finally:
        holder.send_signal(signal.SIGINT)
        holder.communicate(timeout=30)
    with clockbench.open() as board:
        assert len(board.registers) == 8
