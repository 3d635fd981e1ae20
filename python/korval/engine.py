"""Grouping stays with libvq9, and with libvq89 for the version-8.9 formats."""
import ctypes
import os
from dataclasses import dataclass, field

from . import codes
from ._library import load
from ._records import (GHS_COUNTERS, GHS_COUNTERS_89, MAX_RUMS, RUM_RECORD_WIDTH, RUM_RECORD_WIDTH_89,
                       TABLE_DIR_SIZE, GhsResult, GhsResult89, GrpInput, GrpResult, GrpResult89, StayInfo)
from .errors import EngineError, LibraryNotFoundError, StayError

ENCODING = "cp1252"
# The longest RUM text `group` takes: the longest line the generators read in
# one piece; a RUM text is far shorter. Lines of a file are grouped whatever
# their length, as vqgroup groups them (group_file).
MAX_RUM_TEXT = 59999
# The codes that say the engine, not the stay, failed.
_ENGINE_FAILURES = (3, 8, 9)


@dataclass(frozen=True)
class Code:
    """One code raised for a stay: its list, number and meaning, and for a
    RUM-level code the index (from 0) of the RUM it was raised for."""
    kind: str
    code: int
    meaning: str
    rum: int = None


@dataclass(frozen=True)
class Unit:
    """One unit of the stay in the GHS record."""
    igs_qualified: int
    unit_type: str
    unit_days: int


@dataclass(frozen=True)
class GroupingResult:
    """The result of grouping one stay."""
    ghm: str                 # six characters, major category first
    return_code: int         # 0, or the code chosen from the lists
    return_meaning: str      # what the return code means
    outcome: str             # grouped, no code / in error / grouped with a warning
    ghs: str                 # four digits, "9999" when no GHS applies
    rum_count: int
    main_rum: int
    classif_version: str
    codes: tuple             # every code raised, as Code
    age_years: int
    age_days: int
    stay_length: int
    diagnoses: tuple         # retained diagnoses, six characters each
    acts: tuple              # CdAM: six characters; CCAM: the 26-character act zones
                             # (version 8.9: the code and a two-character count)
    igs: int
    act_code_length: int     # 8 CCAM, 4 CdAM
    supplements: dict = field(default_factory=dict)  # the GHS record's counters
    units: tuple = ()        # Unit per RUM (none in version 8.9)
    internal_records: tuple = ()  # the engine's record per RUM (95 characters, 91 in 8.9)

    @property
    def cmd(self):
        return self.ghm[:2]

    @property
    def return_text(self):
        return f"{self.return_code:03d}"

    @property
    def in_error(self):
        return 0 < self.return_code < codes.FIRST_WARNING


def _text(raw):
    return raw.decode(ENCODING, errors="replace")


def _rum_bytes(rum, index, longest=MAX_RUM_TEXT):
    if isinstance(rum, str):
        try:
            data = rum.encode(ENCODING)
        except UnicodeEncodeError as error:
            raise ValueError(f"RUM {index}: a character outside Windows-1252 at {error.start + 1}") from None
    elif isinstance(rum, (bytes, bytearray)):
        data = bytes(rum)
    else:
        raise TypeError(f"RUM {index} must be a str or bytes, not {type(rum).__name__}")
    if b"\0" in data:
        raise ValueError(f"RUM {index} holds a NUL character")
    if longest is not None and len(data) > longest:
        raise ValueError(f"RUM {index} is {len(data)} characters long, more than {longest}")
    return data


def _table_dir_bytes(tables):
    if not isinstance(tables, (str, bytes, os.PathLike)):
        raise TypeError(f"tables must be a path, not {type(tables).__name__}")
    data = os.fsencode(tables)
    if b"\0" in data:
        raise ValueError("the table directory holds a NUL character")
    # The engine appends the table file names unchanged.
    if not data.endswith(b"/"):
        data += b"/"
    if len(data) >= TABLE_DIR_SIZE:
        raise ValueError(f"the table directory is {len(data)} bytes long with its '/', "
                         f"at most {TABLE_DIR_SIZE - 1}")
    return data


def _codes_of(res, rum_count):
    area = list(res.rum_errors)
    n = max(0, min(area[0], len(area) - 1))
    stored = area[n + 1:]
    per_rum = area[1:n + 1]
    found = []
    # Codes are raised RUM by RUM in stay order; the counters say how many each.
    rum, left = 0, per_rum[0] if per_rum else 0
    for value in stored:
        if value == 0:
            break
        while left == 0 and rum + 1 < len(per_rum):
            rum += 1
            left = per_rum[rum]
        found.append(Code(codes.RUM, value, codes.meaning(codes.RUM, value), rum if rum < rum_count else None))
        left -= 1
    for value in res.tree_codes:
        if value:
            found.append(Code(codes.TREE, value, codes.meaning(codes.TREE, value)))
    for value in res.general_codes:
        if value:
            kind = codes.GENERAL if codes.is_general(value) else codes.RUM
            found.append(Code(kind, value, codes.meaning(kind, value)))
    return tuple(found), [v for v in stored if v], list(res.tree_codes), list(res.general_codes)


class Engine:
    """libvq9 loaded in this process.

    The engine keeps its state in the library: every Engine of one library
    file shares it, and one stay is grouped at a time. `library` is the path
    of libvq9.so; by default it is looked for in KORVAL_LIBRARY_DIR, then by
    the dynamic linker."""

    # What differs between the engines: the library, its records, whether
    # the caller hands the stay's storage back (free_ptr) and the width of
    # an act of the lists.
    _FILE = "libvq9.so"
    _RESULT = GrpResult
    _GHS = GhsResult
    _COUNTERS = GHS_COUNTERS
    _RECORD_WIDTH = RUM_RECORD_WIDTH
    _HAS_FREE_PTR = True
    _HAS_UNITS = True

    def _act_width(self):
        return 26 if self._lgacte.value == 8 else 6

    def __init__(self, library=None):
        self._lib = load(self._FILE, library)
        try:
            self._bind()
        except (AttributeError, ValueError) as error:
            raise LibraryNotFoundError(f"{self._lib._name} is not the engine library: {error}") from None

    def _bind(self):
        self._grp = self._lib.grp
        self._grp.argtypes = [GrpInput, ctypes.POINTER(self._RESULT), ctypes.POINTER(self._GHS),
                              ctypes.POINTER(StayInfo)]
        self._grp.restype = ctypes.c_int32
        self._free_ptr = None
        if self._HAS_FREE_PTR:
            self._free_ptr = self._lib.free_ptr
            self._free_ptr.argtypes = []
            self._free_ptr.restype = None
        self._rumin = (ctypes.c_char * (self._RECORD_WIDTH * MAX_RUMS)).in_dll(self._lib, "rumin")
        self._lgacte = ctypes.c_int32.in_dll(self._lib, "lgacte")
        self._igs = ctypes.c_int32.in_dll(self._lib, "_igs")

    def group(self, rums, tables, variant=1, strict=False):
        """Groups one stay: `rums` its RUM texts (str in Windows-1252's
        repertoire, or bytes), without line ends and without the prefix of
        the grouped forms; `tables` the table directory.

        Returns a GroupingResult. Raises EngineError when the engine cannot
        group (storage, tables missing or damaged), StayError for a stay in
        error when `strict`, TypeError and ValueError on wrong arguments."""
        return self._group(rums, tables, variant, strict, MAX_RUM_TEXT)

    def _group(self, rums, tables, variant, strict, longest):
        # `longest`: the longest RUM text taken, None for any length.
        if isinstance(rums, (str, bytes, bytearray)) or not hasattr(rums, "__len__"):
            raise TypeError("rums must be a list of RUM texts")
        if not 1 <= len(rums) <= MAX_RUMS:
            raise ValueError(f"a stay has 1 to {MAX_RUMS} RUMs, not {len(rums)}")
        if isinstance(variant, bool) or not isinstance(variant, int):
            raise TypeError("variant must be an int")
        if not -2**31 <= variant < 2**31:
            raise ValueError("variant must fit in 32 bits")
        texts = [_rum_bytes(rum, i, longest) for i, rum in enumerate(rums)]
        table_dir = _table_dir_bytes(tables)

        buffers = [ctypes.create_string_buffer(t) for t in texts]
        grp_in = GrpInput()
        for i, buffer in enumerate(buffers):
            grp_in.rum[i] = ctypes.cast(buffer, ctypes.c_char_p)
        grp_in.table_dir = table_dir
        grp_in.rum_count = len(texts)
        grp_in.variant = variant
        res, ghs, info = self._RESULT(), self._GHS(), StayInfo()
        self._igs.value = 0
        rc = self._grp(grp_in, ctypes.byref(res), ctypes.byref(ghs), ctypes.byref(info))
        try:
            result = self._result(rc, res, ghs, info, len(texts))
        finally:
            # free_ptr frees the lists of `info`, which is still alive here;
            # libvq89 keeps its lists until its next call.
            if self._free_ptr is not None:
                self._free_ptr()
        if rc in _ENGINE_FAILURES and result.ghm == "90Z03Z":
            raise EngineError(rc, result.return_meaning, result)
        if strict and result.in_error:
            raise StayError(rc, result.return_meaning, result)
        return result

    def close_tables(self):
        """Closes the engine's table files (a call with no RUM); the next
        stay opens them again."""
        grp_in = GrpInput()
        self._grp(grp_in, ctypes.byref(self._RESULT()), ctypes.byref(self._GHS()), None)

    def _result(self, rc, res, ghs, info, rum_count):
        found, area, tree, general = _codes_of(res, rum_count)
        if rc == 0:
            meaning = "grouped without a code"
        else:
            meaning = codes.meaning(codes.return_code_kind(rc, area, tree, general), rc)
        act_width = self._act_width()
        diagnoses = _split(info.diag_list, info.diag_count, 6)
        acts = _split(info.act_list, info.act_count, act_width)
        used = max(0, min(res.rum_count, MAX_RUMS))
        records = bytes(self._rumin)
        return GroupingResult(
            ghm=_text(res.cmd) + _text(res.ghm),
            return_code=int(rc),
            return_meaning=meaning,
            outcome=codes.outcome(int(rc)),
            ghs=_text(ghs.ghs),
            rum_count=res.rum_count,
            main_rum=res.main_rum,
            classif_version=_text(res.classif_version),
            codes=found,
            age_years=info.age_years,
            age_days=info.age_days,
            stay_length=info.stay_length,
            diagnoses=diagnoses,
            acts=acts,
            igs=self._igs.value,
            act_code_length=self._lgacte.value,
            supplements={name: getattr(ghs, name) for name in self._COUNTERS},
            units=tuple(Unit(u.igs_qualified, _text(u.unit_type), u.unit_days)
                        for u in list(ghs.units)[:used]) if self._HAS_UNITS else (),
            internal_records=tuple(_text(records[i * self._RECORD_WIDTH:(i + 1) * self._RECORD_WIDTH])
                                   for i in range(used)),
        )


def _split(pointer, count, width):
    if not pointer or count <= 0:
        return ()
    data = ctypes.string_at(pointer, count * width)
    return tuple(_text(data[i * width:(i + 1) * width]) for i in range(count))


class Engine89(Engine):
    """libvq89 loaded in this process: the version-8.9 engine, for RUM texts
    of the formats 007 (CdAM) and 008 (CCAM). It groups as Engine does, with
    its own records: a GHS record without units, 91-character internal
    records, acts of the lists as the code and a two-character count. The
    library keeps each stay's lists until its next call. `library` is the
    path of libvq89.so, found as Engine finds libvq9.so."""

    _FILE = "libvq89.so"
    _RESULT = GrpResult89
    _GHS = GhsResult89
    _COUNTERS = GHS_COUNTERS_89
    _RECORD_WIDTH = RUM_RECORD_WIDTH_89
    _HAS_FREE_PTR = False
    _HAS_UNITS = False

    def _act_width(self):
        return self._lgacte.value + 2


_engines = {}


def group(rums, tables, variant=1, strict=False, library=None):
    """Engine.group with the engine of `library` (default: libvq9.so found as
    Engine finds it), loaded once."""
    key = None if library is None else str(library)
    if key not in _engines:
        _engines[key] = Engine(library)
    return _engines[key].group(rums, tables, variant, strict)
