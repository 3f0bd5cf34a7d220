# SPDX-License-Identifier: MIT
"""The exceptions of the clockbench module. The compiled core raises these classes."""

# Annotations stay text (never evaluated), so that importing the module imports no typing.
from __future__ import annotations

__all__ = ["BoardError", "NoBoard", "BoardInUse", "VerifyFailed", "UnknownField",
           "download_interrupted"]


class BoardError(Exception):
    """The board failed a request: `operation` says what was being done, `where` where it
    stopped (e.g. operation "set", where "write of R3 at sub-address 0x83")."""

    operation: str
    where: str

    def __init__(self, operation: str, where: str = "", message: str | None = None) -> None:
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

    def __init__(self, operation: str, address: int, message: str | None = None) -> None:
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


def download_interrupted(written: int, size: int, total: int, address: int = 0,
                         stopped_in: str = "writing",
                         operation: str = "download") -> KeyboardInterrupt:
    """What Ctrl-C during an EEPROM download raises: KeyboardInterrupt itself, so that a script
    that does not catch it still ends as Ctrl-C ends it (killed by SIGINT, which a shell loop
    around it heeds), with `written` (bytes of the image now in the EEPROM: from the file's start
    with full=True, the differing ones otherwise), `size` (the image's bytes), `total` (the total
    the progress callback was given: every pass), and `address` and `stopped_in` (the pass:
    "reading", "writing" or "verifying") beside the text. The EEPROM window's closing steps have
    run. eeprom.write raises the same, with operation "eeprom write"."""
    interrupt = KeyboardInterrupt(f"{operation} interrupted: {written} of {size} bytes written to "
                                  f"the EEPROM, stopped at 0x{address:04x} while {stopped_in}; "
                                  f"the EEPROM window was closed")
    interrupt.written = written  # type: ignore[attr-defined]
    interrupt.size = size  # type: ignore[attr-defined]
    interrupt.total = total  # type: ignore[attr-defined]
    interrupt.address = address  # type: ignore[attr-defined]
    interrupt.stopped_in = stopped_in  # type: ignore[attr-defined]
    return interrupt


# Shown as clockbench.BoardError (not clockbench._errors.BoardError) in tracebacks.
for _cls in (BoardError, NoBoard, BoardInUse, VerifyFailed, UnknownField):
    _cls.__module__ = "clockbench"
del _cls
