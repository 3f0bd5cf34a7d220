# SPDX-License-Identifier: MIT
# Every failure is an exception that says what failed and where it stopped; bad input is refused
# before anything is sent.
import errno
import subprocess
import sys

import pytest

import clockbench
from conftest import requests


@pytest.mark.parametrize("failing, where, r7_changed", [
    (1, "reading the registers (R0..R7 at 0x80); nothing written", False),
    (12, "writing the registers", False),  # R3's write: R7 is never reached
    (20, "reading the registers back", True),
])
def test_set_failures_say_where_the_sequence_stopped(sim_board, board, failing, where,
                                                     r7_changed):
    sim_board.fail(failing)
    before = sim_board.registers()
    with pytest.raises(clockbench.BoardError) as caught:
        board.set(divider_n=9)
    assert (caught.value.operation, caught.value.where[:len(where)]) == ("set", where)
    assert str(caught.value).startswith("set: ")
    assert type(caught.value) is clockbench.BoardError
    assert (sim_board.registers() != before) == r7_changed


def test_download_write_failure_keeps_what_was_written_and_closes_the_window(sim_board, board):
    image = bytes(range(10, 20))
    before = sim_board.eeprom(0, 10)
    sim_board.fail(6)  # the priming read, four writes, then the fifth write fails
    with pytest.raises(clockbench.BoardError) as caught:
        board.eeprom.download(image, full=True)
    assert caught.value.operation == "eeprom download"
    assert "address 0x0004 (4 of 10 bytes written)" in caught.value.where
    assert sim_board.eeprom(0, 10) == image[:4] + before[4:]
    # The closing chip read at the byte count reached.
    assert requests(sim_board.log())[-1] == "92 value=D082 index=0004 length=1"


def test_verify_names_the_first_differing_byte(sim_board, board):
    board.eeprom.write(0, b"\x01\x02\x03")
    with pytest.raises(clockbench.VerifyFailed) as caught:
        board.eeprom.verify(b"\x01\x09\x03")
    assert caught.value.address == 1 and caught.value.operation == "eeprom verify"
    assert isinstance(caught.value, clockbench.BoardError)


def test_a_silent_chip_fails_reads(sim_board, board):
    # What the bridge said: the chip answers nothing below its registers at 0x80.
    with pytest.raises(clockbench.BoardError, match="from 0x00 upward: no acknowledge$"):
        board.i2c.read(0x00, 8)
    sim_board.nack(True)
    with pytest.raises(clockbench.BoardError, match="reading the registers.*: no acknowledge"):
        board.registers
    with pytest.raises(clockbench.BoardError, match="byte read from 0x80"):
        board.i2c.read(0x80)
    with pytest.raises(clockbench.BoardError, match="did not answer the register read") as caught:
        board.power(True)
    assert caught.value.operation == "power on"
    sim_board.nack(False)
    assert len(board.registers) == 8


def test_loading_an_empty_slot_writes_nothing(sim_board, board):
    before = sim_board.registers()
    mark = len(sim_board.log())
    with pytest.raises(clockbench.BoardError, match="checksum does not hold") as caught:
        board.slots["cfg1"].load()
    log = sim_board.log()[mark:]
    assert caught.value.operation == "slot load cfg1"
    assert log and not [line for line in log if line.startswith("93 value=D0")]
    assert sim_board.registers() == before


def test_no_board(sim_board, tmp_path):
    sim_board.stop()
    with pytest.raises(clockbench.NoBoard) as caught:
        clockbench.open()
    assert caught.value.operation == "open" and isinstance(caught.value, clockbench.BoardError)
    with pytest.raises(clockbench.NoBoard, match="cannot open '.*missing.sock': no such board"):
        clockbench.open(str(tmp_path / "missing.sock"))


def test_one_owner_per_board_also_within_the_process(board):
    with pytest.raises(clockbench.BoardInUse, match="already open in this process"):
        clockbench.open(board.device)
    assert len(board.registers) == 8  # the first one is untouched


def test_a_closed_board_refuses_everything(sim_board):
    board = clockbench.open()
    board.close()
    before = len(sim_board.log())
    for action in (lambda: board.registers, lambda: board.set(divider_n=1),
                   lambda: board.eeprom.download(b"\x00"), lambda: board.ports[0]):
        with pytest.raises(ValueError, match="closed"):
            action()
    assert len(sim_board.log()) == before


@pytest.mark.parametrize("action, error, match", [
    (lambda b: b.fields.__setitem__("Divider Q", 1), clockbench.UnknownField, "closest"),
    (lambda b: b.fields["Divider Q"], KeyError, "Divider Q"),
    (lambda b: b.set(divider_n=16), ValueError, "0..15, not 16"),
    (lambda b: b.set(divider_m=-1), ValueError, "0..3"),
    (lambda b: b.set(divider_m=1, divider_n=2**70), ValueError, "0..15"),
    (lambda b: b.set(pll_lock=1), ValueError, "status bit"),
    (lambda b: b.set(divider_n="5"), TypeError, "int"),
    (lambda b: b.set(divider_n=5.0), TypeError, "int"),
    (lambda b: b.set(), ValueError, "no field"),
    (lambda b: b.eeprom.write(0xFFFF, b"\x01\x02"), ValueError, "past the end"),
    (lambda b: b.eeprom.read(0x10000), ValueError, "address"),
    (lambda b: b.eeprom.download(bytes(65537)), ValueError, "65536"),
    (lambda b: b.eeprom.download(b""), ValueError, "empty; nothing was written"),
    (lambda b: b.i2c.write(0xFF, b"\x01\x02"), ValueError, "past"),
    (lambda b: b.ports.__setitem__(4, 0), ValueError, "port"),
    (lambda b: b.ports.__setitem__(0, 256), ValueError, "0..255"),
    (lambda b: b.frequencies(fin_mhz=None), TypeError, "number"),
    (lambda b: b.frequencies(fin_mhz="abc"), ValueError, "above 0"),
    (lambda b: b.frequencies(fin_mhz=float("nan")), ValueError, "above 0"),
    (lambda b: b.frequencies(fin_mhz=float("inf")), ValueError, "above 0"),
    (lambda b: b.frequencies(fin_mhz=-25), ValueError, "above 0"),
    (lambda b: b.frequencies(fin_mhz="-inf"), ValueError, "above 0"),
    (lambda b: b.fields.__setitem__("Divider N", True), TypeError, "int, not bool"),
    (lambda b: b.set(divider_n=12), ValueError, "names no divisor"),
    (lambda b: b.fields.__setitem__("divider-p0", 11), ValueError, "names no divisor"),
    (lambda b: b.set({"Divider N": 1}, divider_n=2), ValueError, "given twice"),
    (lambda b: b.set({"divider_n": 1}, divider_n=2), ValueError, "given twice"),
    (lambda b: b.monitor(interval=-1), ValueError, "interval"),
])
def test_bad_input_is_refused_before_anything_is_sent(sim_board, board, action, error, match):
    before = len(sim_board.log())
    with pytest.raises(error, match=match):
        action(board)
    assert len(sim_board.log()) == before


def test_a_refused_register_set_file_writes_nothing(sim_board, board, tmp_path):
    path = tmp_path / "bad.cbregs"
    path.write_text("clockbench-registers 1\nR0 = 0x00\nR9 = 0x00\n")
    before = len(sim_board.log())
    with pytest.raises(ValueError, match="line 3: .*nothing was written"):
        board.load(path)
    with pytest.raises(FileNotFoundError):
        board.load(tmp_path / "missing.cbregs")
    assert len(sim_board.log()) == before


def test_unknown_field_is_both_value_and_key_error():
    err = clockbench.UnknownField("Divider Q", "Divider N")
    assert isinstance(err, ValueError) and isinstance(err, KeyError)
    assert str(err) == "unknown field 'Divider Q' (closest: 'Divider N')"


def test_a_missing_image_file_is_an_os_error(sim_board, board, tmp_path):
    before = len(sim_board.log())
    with pytest.raises(FileNotFoundError) as caught:
        board.eeprom.download(tmp_path / "missing.bin")
    assert caught.value.errno == errno.ENOENT
    assert len(sim_board.log()) == before


def test_a_board_open_in_another_process_is_in_use(sim_board):
    holder = subprocess.Popen(
        [sys.executable, "-c", "import clockbench, sys\nb = clockbench.open()\n"
         "print('holding', flush=True)\nsys.stdin.read()"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert any(line.strip() == "holding" for line in holder.stdout)
        for device in (None, sim_board.path):
            with pytest.raises(clockbench.BoardInUse) as caught:
                clockbench.open(device)
            assert caught.value.operation == "open" and "in use" in caught.value.where
            # The lock tells who holds it.
            assert f"(process {holder.pid} (" in caught.value.where
    finally:
        holder.stdin.close()
        holder.wait(timeout=30)
    with clockbench.open() as board:  # free again once the other process has let it go
        assert len(board.registers) == 8


TITLE = "\x1b]0;owned\x07"  # sets a terminal's title when printed raw


@pytest.mark.parametrize("action, error", [
    (lambda b, d: b.load(d / "title.cbregs"), ValueError),  # the file's content, quoted
    (lambda b, d: b.load(d / f"a{TITLE}.cbregs"), ValueError),  # its name, refused
    (lambda b, d: b.eeprom.backup(d / f"no{TITLE}" / "e.bin"), ValueError),
    (lambda b, d: b.eeprom.download(d / f"big{TITLE}.bin"), ValueError),
    (lambda b, d: (b.close(), clockbench.open(str(d / f"dev{TITLE}.sock"))), clockbench.NoBoard),
])
def test_control_characters_in_exceptions_are_escaped(sim_board, tmp_path, action, error):
    (tmp_path / "title.cbregs").write_text(f"clockbench-registers 1\n{TITLE} = 1\n")
    (tmp_path / f"a{TITLE}.cbregs").write_text("clockbench-registers 2\n")
    (tmp_path / f"big{TITLE}.bin").write_bytes(bytes(65537))
    with pytest.raises(error) as caught:
        with clockbench.open() as b:
            action(b, tmp_path)
    assert "\x1b" not in str(caught.value) and "\x07" not in str(caught.value)
    assert "\\x1b]0;owned\\x07" in str(caught.value)
