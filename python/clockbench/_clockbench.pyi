# SPDX-License-Identifier: MIT
# The typed face of the compiled core, for editors and type checkers.
import os
from typing import (Callable, Dict, ItemsView, Iterator, List, Mapping, Optional, Tuple, Union,
                    ValuesView)

from ._errors import (BoardError as BoardError, BoardInUse as BoardInUse, NoBoard as NoBoard,
                      UnknownField as UnknownField, VerifyFailed as VerifyFailed)

__version__: str

_Path = Union[str, "os.PathLike[str]"]
_Image = Union[_Path, bytes, bytearray, memoryview]
_Progress = Callable[[int, int], object]

def devices() -> List[str]:
    """Every device path the library would try, in its order (what `clockbench-cli list`
    prints)."""

def open(device: Optional[str] = None, *, clock: int = 400, wait: float = 0.0) -> Board:
    """Opens the board at `device` (None: the first that opens) and addresses the chip from its
    address pins. Each open is a board of its own, usable from several threads. `wait` seconds:
    a board another program holds is waited for, in the order the waiters asked. Raises NoBoard
    or BoardInUse."""

def field_names() -> List[str]:
    """Every register field, in the register breakdown page's order."""

def plan(fin_mhz: Union[float, int, str], p0_mhz: Union[float, int, str],
         p1_mhz: Union[float, int, str, None] = None, *, ppm: int = 0,
         any_vco: bool = False) -> Plan:
    """The divider settings `clockbench-cli plan` lists, best first: within `ppm` of the
    targets with the VCO (2 x Fin x N / M) inside an inductor's range; the nearest when none
    meets the bound."""

class Setting:
    m: int
    n: int
    p0: int
    p1: Optional[int]
    codes: Dict[str, int]
    p0_mhz: float
    p0_ppm: float
    p1_mhz: Optional[float]
    p1_ppm: Optional[float]
    worst_ppm: float
    pll_mhz: float
    vco_mhz: float
    inductors: Tuple[int, ...]
    vco_margin_mhz: float

class Plan:
    settings: List[Setting]
    met: bool
    lockable: int

class Board:
    """An open board; from clockbench.open(). Use it as a context manager."""

    @property
    def closed(self) -> bool: ...
    @property
    def device(self) -> str:
        """The device that opened, as devices() lists it."""
    def close(self) -> None: ...
    def __enter__(self) -> Board: ...
    def __exit__(self, *exc: object) -> None: ...
    @property
    def registers(self) -> bytes:
        """R0..R7, read from the chip."""
    @property
    def fields(self) -> Fields: ...
    def set(self, values: Optional[Mapping[str, int]] = None, /, *, raw: bool = False,
            **fields: int) -> None:
        """One register read, every value encoded, one write of all eight, one read back. A field
        named twice, or a divider code that names no divisor (unless raw=True), is refused."""
    def write_registers(self, registers: bytes) -> None:
        """R0..R7 written as they are, as the divider and PLL dialogs and the register page write
        them: one write of all eight, no read."""
    def get(self, *names: str) -> Dict[str, int]:
        """The named fields (all when none is named) from one read of the registers."""
    def status(self) -> Status: ...
    def frequencies(self, fin_mhz: Union[float, str]) -> Frequencies: ...
    def monitor(self, interval: float = 1.0, count: Optional[int] = None,
                fin_mhz: Union[float, str, None] = None) -> Monitor: ...
    @property
    def clock(self) -> int:
        """400 or 100 (kHz)."""
    @clock.setter
    def clock(self, khz: int) -> None: ...
    @property
    def chip_address(self) -> int: ...
    def power(self, on: bool) -> Optional[str]:
        """The power switch; on runs the power-up sequence and returns the chip's part."""
    def i2c_switch(self, on: bool) -> None: ...
    def force_pll_lock(self, on: bool) -> None: ...
    @property
    def eeprom(self) -> Eeprom: ...
    @property
    def slots(self) -> Slots: ...
    @property
    def i2c(self) -> I2c: ...
    @property
    def ports(self) -> Ports: ...
    def save(self, path: _Path) -> None:
        """The chip's registers into a register-set file (.cbregs)."""
    def load(self, path: _Path) -> None:
        """A register-set file into the chip, written as set() writes."""

class Fields:
    """The register fields by name; a name matches case-insensitively, with blanks, '-', '_',
    '/', '[' and ']' ignored."""

    def __getitem__(self, name: str) -> int: ...
    def __setitem__(self, name: str, value: int) -> None: ...
    def __contains__(self, name: object) -> bool: ...
    def __iter__(self) -> Iterator[str]: ...
    def __len__(self) -> int: ...
    def get(self, name: str, default: Optional[int] = None) -> Optional[int]: ...
    def keys(self) -> List[str]: ...
    def items(self) -> ItemsView[str, int]: ...
    def values(self) -> ValuesView[int]: ...
    def update(self, values: Optional[Mapping[str, int]] = None, /, **fields: int) -> None: ...

class Status:
    chip_address: int
    part: Optional[str]
    revision: Optional[int]
    registers: Optional[bytes]
    power: bool
    i2c_switch: bool
    avdd: bool
    vdd1: bool
    vdd2: bool
    pll_locked: bool

class Frequencies:
    fin_mhz: float
    p0_mhz: Optional[float]
    p1_mhz: Optional[float]
    out10_mhz: Optional[float]
    p0_text: str
    p1_text: str
    out10_text: str
    captions: Dict[str, str]
    inductor: str
    loop_filter: str
    outputs_enabled: Tuple[bool, ...]
    vco_mhz: Optional[float]
    vco_warning: Optional[str]

class Sample:
    time: float
    outcome: str
    reconnected: bool
    status: Status
    frequencies: Optional[Frequencies]

class Monitor:
    def __iter__(self) -> Monitor: ...
    def __next__(self) -> Sample: ...

class Eeprom:
    def read(self, address: int, length: Optional[int] = None) -> bytes:
        """One byte as the EEPROM page's Read Byte, or `length` bytes in one window."""
    def write(self, address: int, data: Union[int, bytes]) -> None: ...
    def backup(self, path: _Path, progress: Optional[_Progress] = None) -> None: ...
    def download(self, image: _Image, progress: Optional[_Progress] = None, *,
                 full: bool = False) -> None:
        """The firmware download from address 0: the EEPROM read first, only the bytes that
        differ written, every byte of the image read back and compared (neither when the EEPROM
        holds the image already: the first read is the only pass); full=True: the EEPROM
        page's write pass and verify pass. `image` is a file path or the bytes; a path that is
        not a regular file (a FIFO, a folder) raises ValueError at once.
        progress(done, total) counts every pass. Ctrl-C stops it after the EEPROM window's
        closing steps with KeyboardInterrupt, its `written` (bytes in the EEPROM), `size` (the
        image's), `total` (progress's total), `address` and `stopped_in` attributes saying how
        far it got."""
    def verify(self, image: _Image, progress: Optional[_Progress] = None) -> None: ...
    def __len__(self) -> int: ...

class Slots:
    def __getitem__(self, name: str) -> Slot: ...
    def __iter__(self) -> Iterator[str]: ...
    def __len__(self) -> int: ...
    def keys(self) -> Tuple[str, ...]: ...

class Slot:
    @property
    def name(self) -> str: ...
    @property
    def address(self) -> int: ...
    def store(self, registers: Optional[bytes] = None) -> None:
        """The chip's registers into the slot (read, written back, stored); with `registers`,
        those eight bytes into the slot, the chip untouched."""
    def load(self) -> None: ...
    def read(self) -> SlotRecord: ...

class SlotRecord:
    registers: bytes
    checksum: int
    valid: bool

class I2c:
    def read(self, subaddress: int, count: int = 1) -> bytes: ...
    def write(self, subaddress: int, data: bytes) -> None: ...
    def read_words(self, subaddress: int, count: int = 1) -> List[int]: ...
    def write_words(self, subaddress: int, words: List[int]) -> None: ...

class Ports:
    def __getitem__(self, port: int) -> int: ...
    def __setitem__(self, port: int, value: int) -> None: ...
    def set_address_pins(self, add0: bool, add1: bool) -> None:
        """ADD0 and ADD1 (port 3 bits 6 and 7) as the Micro Ports page writes them."""
    def __len__(self) -> int: ...
