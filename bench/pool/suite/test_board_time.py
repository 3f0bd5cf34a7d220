# SPDX-License-Identifier: MIT
# Eight tests of about one second of board time each: on a board answering as a full-speed
# bridge does (1 ms of USB a request, 97.5 us of I2C at 400 kHz), 112 reads of the eight chip
# registers, byte by byte, take 896 x 1.0975 ms = 0.983 s.
import pytest


@pytest.mark.parametrize("number", range(8))
def test_reads_for_a_second(pool_board, number):
    with pool_board.open() as board:
        for _ in range(112):
            assert len(board.i2c.read(0x80, 8)) == 8
