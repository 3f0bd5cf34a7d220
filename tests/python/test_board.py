# SPDX-License-Identifier: MIT
# The module against a real simulated board: what each operation sends and what it leaves.
import locale
import os
import threading
import time
import types

import pytest

import clockbench
from conftest import requests, run_python


def image_reads(mode="82"):
    return [f"92 value=D0{mode} index={0x80 + r:04X} length=1" for r in range(8)]


def image_writes(image):
    return [f"93 value=D0{b:02X} index={0x80 + r:04X} length=1" for r, b in enumerate(image)]


def test_field_assignment_is_one_read_modify_write_with_read_back(sim_board, board):
    before = sim_board.registers()
    log = sim_board.requests_during(lambda: board.fields.__setitem__("Divider N", 3))
    after = sim_board.registers()
    assert after[7] == (before[7] & 0xF0) | 3
    assert after[:7] == before[:7]
    expected = bytearray(before)
    expected[7] = after[7]
    assert requests(log) == image_reads() + image_writes(expected) + image_reads()
    assert board.fields["Divider N"] == 3
    assert board.fields["divider-n"] == 3  # as the command line takes names


def test_set_encodes_every_field_into_one_write(sim_board, board):
    board.set(types.MappingProxyType({"Divider M": 2}), **{"P0 Post Divider Enable": 0,
                                                           "YP/YN [4]": 0})
    log = sim_board.requests_during(lambda: board.set(ypyn4=1, divider_m=1))
    regs = sim_board.registers()
    assert (regs[7] >> 4) & 3 == 1 and regs[5] & 1 == 1 and regs[4] & 0x20 == 0
    assert len([line for line in log if line.startswith("93 ")]) == 8
    assert board.get("Divider M", "ypyn4") == {"Divider M": 1, "YP/YN [4]": 1}
    assert list(board.get()) == clockbench.field_names()


def test_registers_and_fields_view_read_the_chip(sim_board, board):
    sim_board.console("regs")
    assert board.registers == sim_board.registers()
    assert len(board.fields) == len(clockbench.field_names()) == len(list(board.fields))
    values = dict(board.fields.items())
    assert values["Divider N"] == sim_board.registers()[7] & 0x0F
    assert "PLL Lock" in board.fields and "ypyn10" in board.fields and "R9" not in board.fields
    assert board.fields.get("R9", -1) == -1 and board.fields.get("Divider N") == values["Divider N"]


@pytest.mark.parametrize("settings, p0_text, p0_mhz, p1_text, p1_mhz", [
    # N code 5 (10), M code 0 (1), P0 code 2 (4) enabled; P1 neither bypassed nor enabled.
    ({"Divider N": 5, "Divider M": 0, "Divider P0": 2, "P0 Post Divider Enable": 1,
      "P0 Bypass PLL": 0, "P1 Post Divider Enable": 0, "P1 Bypass PLL": 0},
     "250.000", 250.0, "disabled", None),
    # P0 bypassed: the input; P1 code 11 names no divisor.
    ({"P0 Bypass PLL": 1, "Divider P1": 11, "P1 Post Divider Enable": 1, "P1 Bypass PLL": 0},
     "100.000", 100.0, "invalid", None),
])
def test_frequencies_are_the_pages_texts_and_their_numbers(board, settings, p0_text, p0_mhz,
                                                           p1_text, p1_mhz):
    board.set(settings, raw=True)  # P1 code 11 names no divisor: written on purpose
    f = board.frequencies(fin_mhz=100.0)
    assert (f.p0_text, f.p0_mhz, f.p1_text, f.p1_mhz) == (p0_text, p0_mhz, p1_text, p1_mhz)
    assert (f.out10_text, f.out10_mhz, f.fin_mhz) == ("100.000", 100.0, 100.0)
    assert f.captions["N"].startswith("Divider\n")
    assert len(f.outputs_enabled) == 11
    # The text typed into the page's box is read as the page reads it.
    assert board.frequencies("12.5MHz").out10_text == "12.500"


def test_status_with_power_off_has_no_chip_part(sim_board, board):
    status = board.status()
    assert (status.power, status.i2c_switch, status.part, status.chip_address) == \
        (True, True, "QLK4402", 0xD0)
    assert status.registers == sim_board.registers()
    assert board.power(False) is None
    off = board.status()
    assert (off.power, off.part, off.registers, off.pll_locked) == (False, None, None, False)
    assert board.power(True) == "QLK4402"
    assert board.status().power


def test_frequencies_whatever_locale_the_script_set(board):
    board.set(**{"Divider N": 5, "Divider M": 0, "Divider P0": 2, "P0 Post Divider Enable": 1,
                 "P0 Bypass PLL": 0})
    saved = locale.setlocale(locale.LC_ALL)
    try:
        locale.setlocale(locale.LC_ALL, "de_DE.UTF-8")  # a decimal comma
    except locale.Error:
        pytest.fail("the de_DE.UTF-8 locale is not generated (scripts/install-deps.sh does it)")
    try:
        f = board.frequencies(fin_mhz=100.0)
    finally:
        locale.setlocale(locale.LC_ALL, saved)
    assert (f.p0_text, f.p0_mhz, f.out10_mhz) == ("250.000", 250.0, 100.0)


@pytest.mark.sim_board(straps=3, revision=1, part="2280", timing="usb-fs")
def test_board_options_reach_the_chip(board):
    status = board.status()
    assert (status.chip_address, status.revision) == (0xD3, 1)
    assert board.chip_address == 0xD3
    started = time.monotonic()
    board.registers
    assert time.monotonic() - started >= 0.008  # eight requests of a full-speed bridge's 1 ms


def test_slot_store_then_load_round_trip(sim_board, board):
    board.set(**{"Divider N": 7, "Divider M": 2})
    stored = sim_board.registers()
    board.slots["cfg2"].store()
    record = sim_board.eeprom(0xA100, 9)
    assert record[:8] == stored and record[8] == (0xFF + sum(stored)) & 0xFF
    assert board.slots["CFG2"].read().registers == stored and board.slots["cfg2"].read().valid
    board.fields["Divider N"] = 1
    board.slots["cfg2"].load()
    assert sim_board.registers() == stored
    with pytest.raises(KeyError):
        board.slots["cfg3"]


def test_the_pages_writes_as_they_send_them(sim_board, board):
    # The dialogs' write: the eight bytes and nothing else, no read before or after.
    image = bytes([0x00, 0x00, 0x22, 0x00, 0x24, 0xFF, 0xF0, 0x85])
    board.registers  # the open's own read of the chip, out of the way
    log = sim_board.requests_during(lambda: board.write_registers(image))
    assert requests(log) == image_writes(image)
    assert sim_board.registers()[1:] == image[1:]
    # The register page's Store after its Write: the record from these bytes, the chip untouched.
    other = bytes([0x00, 0x00, 0x30, 0x00, 0x30, 0xFF, 0xF0, 0x85])
    log = sim_board.requests_during(lambda: board.slots["cfg1"].store(other))
    assert not any(line.startswith("93 value=D0") for line in requests(log))
    assert sim_board.eeprom(0xA000, 9) == other + bytes([(0xFF + sum(other)) & 0xFF])
    # The Micro Ports page's address pins: port 3 read, its two top bits written.
    board.ports.set_address_pins(True, False)
    assert sim_board.ports()[3] & 0xC0 == 0x40 and board.chip_address == 0xD1
    board.ports.set_address_pins(False, False)
    for wrong in (b"\x00" * 7, b"\x00" * 9):
        log = sim_board.requests_during(lambda: pytest.raises(ValueError, board.write_registers, wrong))
        assert requests(log) == []


def test_eeprom_bytes_backup_and_download(sim_board, board, tmp_path):
    board.eeprom.write(0x1234, b"\x12\x34\x56")
    board.eeprom.write(0x1237, 0x78)
    assert sim_board.eeprom(0x1234, 4) == b"\x12\x34\x56\x78"
    assert board.eeprom.read(0x1234, 4) == b"\x12\x34\x56\x78"

    image = bytes((i * 7) & 0xFF for i in range(3000))
    seen = []
    board.eeprom.download(image, progress=lambda done, total: seen.append((done, total)))
    assert sim_board.eeprom(0, 3000) == image
    assert seen[0] == (0, 9000) and seen[-1] == (9000, 9000)  # read, write, verify
    assert all(a[0] <= b[0] for a, b in zip(seen, seen[1:]))
    fw = tmp_path / "fw.bin"
    fw.write_bytes(image)
    board.eeprom.verify(fw)

    backup = tmp_path / "eeprom.bin"
    board.eeprom.backup(backup)
    whole = backup.read_bytes()
    assert len(whole) == 65536 and whole[:3000] == image
    assert whole[0x1234:0x1238] == b"\x12\x34\x56\x78"


def test_download_writes_only_what_differs(sim_board, board):
    board.eeprom.write(0, b"\x01\x02\x03\x04")
    log = sim_board.requests_during(lambda: board.eeprom.download(b"\x01\x09\x03\x04"))
    words = [line for a in (0, 2) for line in (
        "9A value=A083 index=0000 length=1", f"98 value=A083 index={a:04X} length=2")]
    # Words read at 400 kHz, the one differing byte written, every byte read back.
    assert requests(log) == words + ["93 value=A009 index=0001 length=1"] + words + [
        "92 value=D082 index=0080 length=1"]
    assert sim_board.eeprom(0, 4) == b"\x01\x09\x03\x04"
    # Again: the EEPROM holds the image now, so the first read is the only pass, and progress
    # still ends at its total.
    seen = []
    log = sim_board.requests_during(lambda: board.eeprom.download(
        b"\x01\x09\x03\x04", progress=lambda done, total: seen.append((done, total))))
    assert requests(log) == words + ["92 value=D082 index=0080 length=1"]
    assert seen[0] == (0, 12) and seen[-1] == (12, 12)


def test_full_download_is_the_pages_stream(sim_board, board):
    log = sim_board.requests_during(lambda: board.eeprom.download(b"\xaa\xbb\xcc", full=True))
    # Primed at EEPROM address 0 in the download's mode, three writes, three reads back, and the
    # closing chip read at the byte count with the chip's mode.
    assert requests(log) == [
        "92 value=A003 index=0000 length=1",
        "93 value=A0AA index=0000 length=1", "93 value=A0BB index=0001 length=1",
        "93 value=A0CC index=0002 length=1",
        "92 value=A003 index=0000 length=1", "92 value=A003 index=0001 length=1",
        "92 value=A003 index=0002 length=1",
        "92 value=D082 index=0003 length=1",
    ]


def test_register_set_file_round_trip(sim_board, board, tmp_path):
    board.set(divider_n=7, divider_m=2)
    saved = sim_board.registers()
    path = tmp_path / "tuned.cbregs"
    board.save(path)
    text = path.read_text()
    assert text.startswith("clockbench-registers 1\n") and f"R7 = 0x{saved[7]:02x}\n" in text
    assert f"QLK4402 revision 0 on {sim_board.path} at " in text.splitlines()[1]
    board.set(divider_n=1, divider_m=0, pll_enable=0)
    log = sim_board.requests_during(lambda: board.load(path))
    assert sim_board.registers() == saved
    assert len([line for line in log if line.startswith("93 ")]) == 8


def test_a_register_set_loads_with_its_bits_of_no_field(sim_board, board, tmp_path):
    path = tmp_path / "spare.cbregs"
    board.save(path)
    path.write_text(path.read_text().replace(f"R2 = 0x{sim_board.registers()[2]:02x}",
                                             "R2 = 0xff"))
    board.load(path)
    assert sim_board.registers()[2] == 0xFF


def test_clock_choice_changes_the_chip_mode(sim_board, board):
    board.clock = 100
    assert board.clock == 100
    log = sim_board.requests_during(lambda: board.registers)
    assert requests(log) == image_reads("02")
    with pytest.raises(ValueError):
        board.clock = 300


def test_raw_transfers_and_ports(sim_board, board):
    board.i2c.write(0x86, b"\x0f\xf0")
    assert sim_board.registers()[6:8] == b"\x0f\xf0"
    assert board.i2c.read(0x86, 2) == b"\x0f\xf0"
    # Words as the I2C page shows them: the register at the sub-address in the high byte.
    assert board.i2c.read_words(0x86) == [0x0FF0]
    board.i2c.write_words(0x86, [0x1234])
    assert sim_board.registers()[6:8] == b"\x12\x34"
    board.ports[2] = 0x5A
    assert board.ports[2] == 0x5A == sim_board.ports()[2]


def test_monitor_ticks_and_reconnects_after_a_lost_link(sim_board, board, capfd):
    samples = board.monitor(interval=0.05, count=2, fin_mhz=100.0)
    first = next(samples)
    assert first.outcome == "refreshed" and first.status.pll_locked
    assert first.frequencies.out10_text == "100.000"
    sim_board.unplug()
    lost = next(samples)
    assert lost.outcome == "link lost" and lost.frequencies is None
    with pytest.raises(StopIteration):
        next(samples)
    sim_board.plug()
    back = next(board.monitor(interval=0, count=1))
    assert back.outcome == "refreshed" and back.reconnected
    assert capfd.readouterr().out == ""  # the reopens' lines stay off the script's output


def test_close_is_final_and_reopening_works(sim_board):
    board = clockbench.open(sim_board.path)
    assert board.device == sim_board.path
    board.close()
    board.close()
    assert board.closed
    with pytest.raises(ValueError, match="closed"):
        board.registers
    with clockbench.open() as again:
        assert len(again.registers) == 8
        assert again.device == sim_board.path  # the one that opened, also when none was named
    assert again.closed


def test_a_scripts_output_is_its_own(sim_board):
    # The library prints its fixed lines while it opens; they do not land in a script's output.
    done = run_python("import clockbench\nwith clockbench.open() as b:\n    print(len(b.registers))")
    assert done.stdout == "8\n", done.stdout


def test_threads_take_turns_on_the_bus(sim_board, board):
    names = ["Divider N", "Divider P0", "Divider P1", "PLL BW Select"]
    errors = []

    def worker(name):
        try:
            for v in range(10):
                board.fields[name] = v
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    mark = len(sim_board.log())
    threads = [threading.Thread(target=worker, args=(n,)) for n in names]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    assert board.get(*names) == {n: 9 for n in names}
    # Every set is its 24 requests in a row: 8 reads, 8 writes, 8 reads.
    log = [line[:2] for line in sim_board.log()[mark:]]
    sets = [log[i:i + 24] for i in range(0, 40 * 24, 24)]
    assert all(s == ["92"] * 8 + ["93"] * 8 + ["92"] * 8 for s in sets)


def test_a_script_that_never_closes_its_board_ends_cleanly(sim_board):
    done = run_python("import clockbench\nboard = clockbench.open()\nfields = board.fields\n")
    assert done.returncode == 0, done.stderr
    with clockbench.open() as board:  # released with the process
        assert len(board.registers) == 8


def test_written_files_keep_their_mode_and_a_new_backup_is_private(sim_board, board, tmp_path):
    kept = tmp_path / "kept.cbregs"
    kept.write_text("old")
    kept.chmod(0o604)
    board.save(kept)
    assert kept.read_text().startswith("clockbench-registers 1\n")
    assert kept.stat().st_mode & 0o7777 == 0o604
    before = os.umask(0o022)
    try:
        board.save(tmp_path / "new.cbregs")
        board.eeprom.backup(tmp_path / "eeprom.bin")
    finally:
        os.umask(before)
    assert (tmp_path / "new.cbregs").stat().st_mode & 0o7777 == 0o644
    assert (tmp_path / "eeprom.bin").stat().st_mode & 0o7777 == 0o600
    assert sorted(p.name for p in tmp_path.iterdir()) == ["eeprom.bin", "kept.cbregs", "new.cbregs"]


def test_field_names_in_register_order_and_raw_codes(sim_board, board):
    names = clockbench.field_names()
    assert names[0] == "Inductor" and names[-1] == "PLL Enable"
    assert names.index("YP/YN [10]") == names.index("YP/YN [9]") + 1
    assert list(board.fields) == names and list(board.get()) == names
    # A code that names no divisor goes in only when asked for.
    board.set(divider_n=12, raw=True)
    assert sim_board.registers()[7] & 0x0F == 12


def test_help_shows_python_types():
    import pydoc
    text = pydoc.render_doc(clockbench, renderer=pydoc.plaintext)
    assert "frequencies(self: clockbench._clockbench.Board, fin_mhz: object) -> " \
        "clockbench._clockbench.Frequencies" in text
    assert "cbpy" not in text and "::" not in text
