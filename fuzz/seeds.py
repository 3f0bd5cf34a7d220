#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpora of the fuzz targets into corpus/<target>/.

The board seeds are the request streams the library sends for the program's usual operations,
with the set-up bytes of fuzz_board_frames in front; the number seeds are the texts the pages
see. Run it again after changing a seed here; crash inputs found later are added beside them.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CHIP, EEPROM = 0xD0, 0xA0
NARROW, WIDE = 0x02, 0x03


def frame(code, value=0, index=0, length=1, padding=0):
    return struct.pack("<BBHHH", code, padding, value, index, length)


def read(device, sub, mode=NARROW):
    return frame(0x92, device << 8 | mode, sub)


def write(device, sub, data):
    return frame(0x93, device << 8 | data, sub)


def port_read(n):
    return frame(0x96, 0, n)


def port_write(n, value):
    return frame(0x97, value, n)


def setup(options=0, faults=0, chunk=0, unplug=0):
    return bytes([options, faults, chunk, unplug])


def tick(device=CHIP):
    return port_read(0) + port_read(3) + b"".join(read(device, 0x80 + i) for i in range(8))


def cfg1(regs):
    return regs + [(0xFF + sum(regs)) & 0xFF]


def board_seeds():
    image = [0xFF, 0x00, 0x22, 0x20, 0x22, 0xFF, 0xF0, 0x05]
    slot = cfg1([0x07, 0x01, 0x30, 0x00, 0x30, 0x0F, 0xF0, 0x85])
    return {
        "tick": setup() + tick(),
        "write_image": setup() + read(CHIP, 0x80)
        + b"".join(write(CHIP, 0x80 + i, v) for i, v in enumerate(image)) + tick(),
        "words": setup()
        + frame(0x9A, CHIP << 8 | NARROW, 0, 1)
        + b"".join(frame(0x98, CHIP << 8 | NARROW, s, 2) for s in (0x80, 0x86, 0x87))
        + frame(0x9A, CHIP << 8 | NARROW, 0, 0)
        + b"".join(frame(0x99, 0xA55A, s, 0) for s in (0x80, 0x86, 0x87)),
        "eeprom_cfg1": setup() + read(EEPROM, 0xA000, WIDE)
        + b"".join(write(EEPROM, 0xA000 + i, v) for i, v in enumerate(slot))
        + frame(0x9A, EEPROM << 8 | WIDE, 0, 0) + frame(0x99, 0xBEEF, 0xFFFF, 0)
        + port_write(0, 0x42) + port_write(0, 0x40) + tick(),
        "straps": setup() + port_write(3, 0xBF) + read(CHIP, 0x80) + read(0xD2, 0x80)
        + port_write(1, 0x55) + port_write(2, 0xAA) + frame(0x95, 0xD2, 0, 1) + tick(0xD2),
        "mode_mismatch": setup() + read(EEPROM, 0x0000, NARROW) + read(CHIP, 0x80, WIDE)
        + write(CHIP, 0x83, 0x20),
        "bad_requests": setup() + frame(0x94) + frame(0x92, CHIP << 8 | NARROW, 0x80, 2)
        + port_read(4) + port_write(7, 1) + frame(0x99, 0, 0x80, 1) + frame(0x9A, 0, 0, 2)
        + frame(0x92, CHIP << 8 | NARROW, 0x80, 64) + frame(0x92, 0, 0, 65) + tick(),
        "faults": setup(faults=0x01 | 2 << 1 | 5 << 4, chunk=3, unplug=0x32) + tick() + tick(),
        "powered_off_rev1": setup(options=0x41) + port_read(0) + read(CHIP, 0x80)
        + port_write(0, 0x40) + read(CHIP, 0x80) + write(CHIP, 0x87, 0x00) + port_read(0),
        "switch_open": setup(options=0x88 | 3 << 4, chunk=5) + tick(0xD3)
        + port_write(0, 0x40) + tick(0xD3),
    }


def number_seeds():
    texts = [
        "0", "7f", "1FF", "abc", " 0x3c", "0x10", "\t\n1a", "0x", "-0x", "0xg", "-1", "+ff",
        "ffffffff", "100000000", "fffffffffffffffff", "-80000000", "12 34", "1a\xe9",
        "42", " +42 ", "\t-2147483648", "2147483647", "2147483648", "- 5", "12abc", "",
        "12.5", "12,5", "-0", "1e308", "1e309", "4.9e-324", "2e-320", "0x1p-3", "inf",
        "-infinity", "nan", "-nan(123)", ".5", "5.", "1.0005", "0.0005", "2.5e-4",
        "999999.9995", "123456789012345678901234567890",
    ]
    seeds = {f"text{i:02}": t.encode("latin-1") for i, t in enumerate(texts)}
    doubles = [0.0, -0.0, 1.0005, -0.0004, 1.7976931348623157e308, 5e-324, 0.125, 2.5e-4]
    for i, d in enumerate(doubles):
        seeds[f"double{i}"] = struct.pack("<d", d)
    seeds["double_nan"] = struct.pack("<Q", 0xFFF8000000000001)
    seeds["double_inf"] = struct.pack("<Q", 0x7FF0000000000000)
    return seeds


def store(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    store("fuzz_board_frames", board_seeds())
    store("fuzz_numbers", number_seeds())
