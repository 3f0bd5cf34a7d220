# SPDX-License-Identifier: MIT
"""The exceptions of the clockbench module. The compiled core raises these classes."""

from __future__ import annotations

from typing import Optional

__all__ = ["BoardError", "NoBoard", "BoardInUse", "VerifyFailed", "UnknownField",
           "download_interrupted"]


class BoardError(Exception):
    """The board failed a request: `operation` says what was being done, `where` where it
    stopped (e.g. operation "set", where "write of R3 at sub-address 0x83")."""

    operation: str
    where: str

    def __init__(self, operation: str, where: str = "", message: Optional[str] = None) -> None:
        self.operation = operation
        self.where = where
        if message is None:
            message = f"{operation}: {where}" if where else operation
        super().__init__(message)


class NoBoard(BoardError):
    """No board answered (none connected, or the one named is not there)."""


class BoardInUse(BoardError):
    """The board is open in another process (another script, clockbench or clockbench-cli)."""


class VerifyFailed(BoardError):
    """The EEPROM does not hold the image: `address` is the first byte that differs."""

    address: int

    def __init__(self, operation: str, address: int, message: Optional[str] = None) -> None:
        self.address = address
        super().__init__(operation, f"address 0x{address:04x} differs from the image", message)


class UnknownField(ValueError, KeyError):
    """A field name that is not in the field table; `closest` is the nearest name. Nothing was
    sent to the board."""

    name: str
    closest: str

    def __init__(self, name: str, closest: str = "") -> None:
        self.name = name
        self.closest = closest
        text = f"unknown field {name!r}"
        if closest:
            text += f" (closest: {closest!r})"
        super().__init__(text)

    def __str__(self) -> str:  # KeyError would show the text quoted
        return str(self.args[0])


def download_interrupted(written: int, size: int, total: int) -> KeyboardInterrupt:
    """What Ctrl-C during an EEPROM download raises: KeyboardInterrupt itself, so that a script
    that does not catch it still ends as Ctrl-C ends it (killed by SIGINT, which a shell loop
    around it heeds), with `written` (bytes from the file's start now in the EEPROM), `size`
    (the image's bytes) and `total` (the total the progress callback was given: both passes)
    beside the text. The EEPROM window's closing steps have run."""
    interrupt = KeyboardInterrupt(f"download interrupted: {written} of {size} bytes written to "
                                  f"the EEPROM; the EEPROM window was closed")
    interrupt.written = written  # type: ignore[attr-defined]
    interrupt.size = size  # type: ignore[attr-defined]
    interrupt.total = total  # type: ignore[attr-defined]
    return interrupt


# Shown as clockbench.BoardError (not clockbench._errors.BoardError) in tracebacks.
for _cls in (BoardError, NoBoard, BoardInUse, VerifyFailed, UnknownField):
    _cls.__module__ = "clockbench"
del _cls
