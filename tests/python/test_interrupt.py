# SPDX-License-Identifier: MIT
# Ctrl-C during a long download, and the interpreter staying free while a transfer runs.
import json
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

import clockbench
from conftest import requests, run_python

IMAGE = "bytes((i * 13 + 7) & 0xFF for i in range(65536))"

SCRIPT = f"""
import json, sys
import clockbench
image = {IMAGE}
announced = False
full = sys.argv[2] == "full"
# Inside the write pass: after 1500 bytes of it (the changes-only download reads first).
started = 1500 if full else 65536 + 1500
last_total = None
def progress(done, total):
    global announced, last_total
    last_total = total
    if done > started and not announced:
        announced = True
        print("started", flush=True)
with clockbench.open() as board:
    if sys.argv[1] == "catch":
        try:
            board.eeprom.download(image, progress=progress, full=full)
        except KeyboardInterrupt as e:
            print(json.dumps({{"written": e.written, "size": e.size, "total": e.total,
                              "last_total": last_total, "text": str(e), "address": e.address,
                              "stopped_in": e.stopped_in}}), flush=True)
            print(json.dumps({{"registers": board.registers.hex()}}), flush=True)
    else:
        board.eeprom.download(image, progress=progress, full=full)
"""


def interrupted_download(how, stream="full"):
    child = subprocess.Popen([sys.executable, "-c", SCRIPT, how, stream], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        for line in child.stdout:
            if line.strip() == "started":
                child.send_signal(signal.SIGINT)
                break
        out, err = child.communicate(timeout=60)
    finally:
        child.kill()
    return child.returncode, [json.loads(l) for l in out.splitlines() if l.startswith("{")], err


def test_ctrl_c_closes_the_eeprom_window_and_says_how_much_was_written(sim_board):
    image = eval(IMAGE)
    before = sim_board.eeprom(0, 65536)
    status, (report, after), err = interrupted_download("catch")
    assert status == 0, err
    written = report["written"]
    # The total its progress calls carried (both passes), and the image's size.
    assert report["total"] == report["last_total"] == 2 * 65536
    assert report["size"] == 65536
    assert 1500 < written < 65536
    assert f"{written} of 65536 bytes written" in report["text"]
    assert sim_board.eeprom(0, written + 1) == image[:written] + before[written:written + 1]
    # The last write, then the window's closing chip read at the byte count, then the board
    # answering as usual.
    log = requests(sim_board.log())
    assert log[-10] == f"93 value=A0{image[written - 1]:02X} index={written - 1:04X} length=1"
    assert log[-9] == f"92 value=D082 index={written:04X} length=1"
    assert bytes.fromhex(after["registers"]) == sim_board.registers()


def test_ctrl_c_in_the_changes_only_download_closes_the_window_too(sim_board):
    status, (report, after), err = interrupted_download("catch", "changes")
    assert status == 0, err
    # Three passes: the read, the writes, the read back.
    assert report["total"] == report["last_total"] == 3 * 65536 and report["size"] == 65536
    # Progress counts every byte of the pass, written only those that differed (about one in
    # 256 of this image is already as the erased EEPROM holds it).
    assert 1400 < report["written"] < 65536
    assert report["stopped_in"] == "writing" and report["address"] >= report["written"]
    assert f"stopped at 0x{report['address']:04x} while writing" in report["text"]
    log = requests(sim_board.log())
    # The window's closing chip read, then the board answering as usual.
    assert log[-9] == "92 value=D082 index=0080 length=1"
    assert bytes.fromhex(after["registers"]) == sim_board.registers()


def test_an_unhandled_interrupt_ends_the_script_as_ctrl_c_does(sim_board):
    status, _, err = interrupted_download("leave")
    assert status == -signal.SIGINT
    assert "KeyboardInterrupt: download interrupted: " in err and " of 65536 bytes" in err
    assert requests(sim_board.log())[-1].startswith("92 value=D082 index=")


def test_other_threads_run_while_a_transfer_runs(board):
    gaps = []
    done = threading.Event()

    def ticker():
        last = time.monotonic()
        while not done.is_set():
            time.sleep(0.001)
            now = time.monotonic()
            gaps.append(now - last)
            last = now

    thread = threading.Thread(target=ticker)
    thread.start()
    started = time.monotonic()
    board.eeprom.download(bytes(10000))
    elapsed = time.monotonic() - started
    done.set()
    thread.join()
    # Held for the whole download, the interpreter would leave one gap as long as the download.
    assert len(gaps) > 10 and max(gaps) < elapsed / 2, (max(gaps), elapsed)


def test_a_progress_callback_that_raises_stops_the_download_there(sim_board, board):
    def progress(done, total):
        if done >= 100:
            raise RuntimeError("operator stopped it")

    try:
        board.eeprom.download(bytes(range(256)) * 20, progress=progress)
    except RuntimeError as e:
        notes = getattr(e, "__notes__", [])
        assert notes and "bytes written to the EEPROM; the EEPROM window was closed" in notes[0]
    else:
        raise AssertionError("the callback's exception was swallowed")
    assert requests(sim_board.log())[-1].startswith("92 value=D082 index=")


def test_the_board_is_refused_to_a_progress_callback(sim_board, board):
    # It would wait for the bus its own download holds.
    with pytest.raises(RuntimeError, match="progress callback"):
        board.eeprom.download(bytes(50), progress=lambda done, total: board.registers)
    assert requests(sim_board.log())[-1].startswith("92 value=D082 index=")
    assert len(board.registers) == 8


def test_ctrl_c_during_a_backup_leaves_the_file_as_it_was(sim_board, board, tmp_path):
    target = tmp_path / "eeprom.bin"
    target.write_bytes(b"yesterday's backup")

    def progress(done, total):
        if done > 1000:
            os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        board.eeprom.backup(target, progress=progress)
    assert target.read_bytes() == b"yesterday's backup"
    assert requests(sim_board.log())[-1] == "92 value=D082 index=0080 length=1"


WRITE_SCRIPT = """
import clockbench
with clockbench.open() as board:
    print("started", flush=True)
    board.eeprom.write(0, bytes(2000))
"""


def eeprom_writes(log):
    return [line for line in requests(log) if line.startswith("93 value=A0")]


# At a real bridge's pace the 2000 bytes take about 17 s; each signal stops the write within
# a byte or two, with that byte's EEPROM window closed: Ctrl-C as KeyboardInterrupt, the
# signals that end a program from outside with exit status 128 + the signal.
@pytest.mark.sim_board(timing="usb-fs")
@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT],
                         ids=lambda s: signal.Signals(s).name)
def test_a_signal_stops_a_long_eeprom_write_at_the_next_byte(sim_board, signum):
    child = subprocess.Popen([sys.executable, "-c", WRITE_SCRIPT], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "started"
        deadline = time.monotonic() + 10
        while not eeprom_writes(sim_board.log()) and time.monotonic() < deadline:
            time.sleep(0.05)
        child.send_signal(signum)
        sent = time.monotonic()
        child.communicate(timeout=10)
        stopped_after = time.monotonic() - sent
    finally:
        child.kill()
    assert child.returncode == (-signal.SIGINT if signum == signal.SIGINT else 128 + signum)
    assert stopped_after < 2
    log = requests(sim_board.log())
    assert 0 < len(eeprom_writes(log)) < 2000
    assert log[-1].startswith("92 value=D082 index=")  # the window's closing read at the chip


# Python runs signal handlers only in the main thread: imported first anywhere else, the module
# imports and leaves every handler as it found it.
def test_imported_first_in_another_thread_the_module_leaves_the_signals_alone():
    done = run_python(
        "import signal, sys, threading\n"
        "t = threading.Thread(target=lambda: __import__('clockbench'))\n"
        "t.start(); t.join()\n"
        "print('clockbench' in sys.modules, all(signal.getsignal(s) is signal.SIG_DFL\n"
        "      for s in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)))")
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["True", "True"]


# Ctrl-C inside eeprom.write, caught: it says how far the write got, as a download's does.
@pytest.mark.sim_board(timing="usb-fs")
def test_ctrl_c_inside_eeprom_write_says_how_far_it_got(sim_board, board):
    data = bytes(range(256)) * 8

    def interrupt():
        deadline = time.monotonic() + 10
        while len(eeprom_writes(sim_board.log())) < 20 and time.monotonic() < deadline:
            time.sleep(0.01)
        os.kill(os.getpid(), signal.SIGINT)

    sender = threading.Thread(target=interrupt)
    sender.start()
    with pytest.raises(KeyboardInterrupt) as caught:
        board.eeprom.write(0x100, data)
    sender.join()
    e = caught.value
    assert e.written == len(eeprom_writes(sim_board.log())) and 20 <= e.written < len(data)
    assert (e.size, e.address, e.stopped_in) == (len(data), 0x100 + e.written, "writing")
    assert str(e).startswith(f"eeprom write interrupted: {e.written} of 2048 bytes written")
    assert sim_board.eeprom(0x100, e.written + 1) == data[:e.written] + b"\xff"
    assert requests(sim_board.log())[-1].startswith("92 value=D082 index=")


# A script started with standard output and error closed: the board's socket must not take
# descriptor 2 and receive the trace.
def test_closed_standard_descriptors_never_get_the_board(sim_board, tmp_path):
    report = tmp_path / "report"
    script = f"""
import os
import clockbench
with clockbench.open() as board:
    registers = board.registers
    where = os.readlink("/proc/self/fd/2")
open({str(report)!r}, "w").write(repr((len(registers), where)))
"""
    env = dict(os.environ, PYXALINK_TRACE="-")

    def close_output():
        os.close(1)
        os.close(2)

    done = subprocess.run([sys.executable, "-c", script], env=env, stdin=subprocess.DEVNULL,
                          preexec_fn=close_output, timeout=60)
    assert done.returncode == 0
    assert report.read_text() == repr((8, "/dev/null"))
