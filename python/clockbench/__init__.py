# SPDX-License-Identifier: MIT
"""The Orvane evaluation board for Python scripts and hardware-in-the-loop tests.

    import clockbench
    print(clockbench.devices())
    with clockbench.open() as board:
        board.fields["Divider N"] = 5
        print(board.frequencies(fin_mhz=100.0))

Every board operation is the one the pages and clockbench-cli run, so a script sends the same
requests. Failures raise BoardError (NoBoard, BoardInUse, VerifyFailed); a bad field or value
raises ValueError before anything is sent.
"""

# The C modules beneath signal, threading and collections.abc: those three bring in enum,
# functools and collections, which cost more than the rest of the import together. The
# interpreter has loaded _collections_abc before any script runs.
import _signal
from _collections_abc import Mapping as _Mapping

from ._errors import (BoardError as BoardError, BoardInUse as BoardInUse,
                      NoBoard as NoBoard,
                      UnknownField as UnknownField, VerifyFailed as VerifyFailed)
from ._clockbench import (Board as Board, Eeprom as Eeprom, Fields as Fields,
                          Frequencies as Frequencies, I2c as I2c, Monitor as Monitor,
                          Ports as Ports, Sample as Sample, Slot as Slot, SlotRecord as SlotRecord,
                          Slots as Slots, Status as Status, __version__ as __version__,
                          devices as devices, field_names as field_names, open as open)
from ._clockbench import Plan as Plan, Setting as Setting, plan as plan



def _end_through_python(signum, frame):
    """SIGTERM, SIGHUP (the terminal closed, an ssh link dropped) and SIGQUIT end the script as
    Ctrl-C does rather than at once: a board call stops at its next byte after its EEPROM
    window's closing steps, `with` blocks close the board, and the exit status is 128 plus the
    signal's number, as a shell reports a process the signal ended."""
    raise SystemExit(128 + signum)


# Only where the script left the default in place, and only from the main thread, where Python
# runs its signal handlers: anywhere else signal() refuses with ValueError before it changes
# anything.
for _signum in (_signal.SIGTERM, _signal.SIGHUP, _signal.SIGQUIT):
    if _signal.getsignal(_signum) == _signal.SIG_DFL:
        try:
            _signal.signal(_signum, _end_through_python)
        except ValueError:
            break
del _signum

# Fields reads like a dict of the chip's fields.
_Mapping.register(Fields)

for _cls in (Board, Eeprom, Fields, Frequencies, I2c, Monitor, Ports, Sample, Slot, SlotRecord,
             Slots, Status, Plan, Setting):
    _cls.__module__ = __name__
del _cls

__all__ = [
    "Board", "BoardError", "BoardInUse", "Eeprom", "Fields", "Frequencies",
    "I2c", "Monitor", "NoBoard", "Ports", "Sample", "Slot", "SlotRecord", "Slots", "Status",
    "UnknownField", "VerifyFailed", "devices", "field_names", "open",
    "Plan", "Setting", "plan",
]
