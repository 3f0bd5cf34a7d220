# SPDX-License-Identifier: MIT
# A board belongs to the process that opened it: a forked child (multiprocessing's default start
# on Linux) is told so and never touches the parent's connection, also when it closes or drops
# the board object it inherited.
import gc
import os

import clockbench


def in_child(work) -> int:
    """Runs work() in a forked child; its exit status (0 when work returned True)."""
    pid = os.fork()
    if pid == 0:
        try:
            os._exit(0 if work() else 1)
        except BaseException:  # noqa: B036 - the child must never return into pytest
            os._exit(2)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


def test_a_forked_child_is_refused_the_parents_board_and_leaves_it_alone(sim_board, board):
    before = len(sim_board.log())

    def child():
        try:
            board.registers
            return False
        except clockbench.BoardError as e:
            refused = "before a fork" in str(e) and str(os.getppid()) in str(e)
        board.close()  # the inherited object closes nothing of the parent's
        gc.collect()
        return refused

    assert in_child(child) == 0
    assert len(sim_board.log()) == before, "the child sent nothing"

    def child_opens():
        # A board of its own may be tried: this one is the parent's.
        try:
            clockbench.open()
            return False
        except clockbench.BoardInUse:
            return True

    assert in_child(child_opens) == 0
    # The parent's connection is whole: every answer its own.
    assert board.registers == sim_board.registers()
    log = sim_board.requests_during(lambda: [board.registers for _ in range(20)])
    assert len(log) == 160 and all(" -> Ok" in line for line in log), log[:3]


def test_the_parent_lets_go_of_its_board_while_a_child_lives(sim_board):
    board = clockbench.open()
    read, write = os.pipe()
    ready_read, ready_write = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(write)
        os.write(ready_write, b"r")  # past the fork's own steps
        os.read(read, 1)  # alive, holding whatever it inherited, until the parent is done
        os._exit(0)
    os.close(read)
    try:
        assert os.read(ready_read, 1) == b"r"
        board.close()
        # The child's copies of the connection and the lock went at the fork: the board is free.
        with clockbench.open() as again:
            assert len(again.registers) == 8
    finally:
        os.close(write)
        os.waitpid(pid, 0)


def test_the_fork_rule_holds_per_board(make_sim_board):
    first, second, free = make_sim_board(), make_sim_board(), make_sim_board()
    a, b = clockbench.open(first.path), clockbench.open(second.path)
    sent = len(first.log()), len(second.log())

    def child():
        for inherited in (a, b):
            try:
                inherited.registers
                return False
            except clockbench.BoardError as e:
                if "before a fork" not in str(e):
                    return False
        # A board nobody holds is the child's own, beside the two it may not use.
        with clockbench.open(free.path) as own:
            return len(own.registers) == 8

    assert in_child(child) == 0
    assert (len(first.log()), len(second.log())) == sent, "the child reached a parent's board"
    assert a.registers == first.registers() and b.registers == second.registers()
    a.close()
    b.close()
