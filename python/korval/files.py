"""RSS files: lines, stays and rows of named fields.

Files are cut into stays as vqgroup cuts them (and as the generators do): a
line that is not a RUM is reported with its line number and why, and the
RUMs gathered before it are dropped with it; a stay of more than 25 RUMs is
reported, not grouped. The reports carry vqgroup's own words."""
import os
import warnings
from dataclasses import dataclass

from .engine import ENCODING, MAX_RUMS, Engine, Engine89

PREFIX_LENGTH = 15
# The length of the grouping prefix by the line's form (positions 10 to 12).
_PREFIX_BY_FORM = {
    b"011": 0, b"012": 0, b"007": 0, b"008": 0,
    b"107": 12, b"108": 12,
    b"109": 15, b"110": 15, b"111": 15, b"112": 15,
}
_RUM_VERSIONS = (b"007", b"008", b"011", b"012")
_VERSION_89 = (b"007", b"008")
# Shortest RUM text that may join a stay.
MIN_RUM_LENGTH = 80
# A first line shorter than this, trailing blanks apart, is the header line
# of a private-sector file when it has no record form.
_HEADER_BELOW = 65
# How much of a file's start is looked at to tell text from binary.
_HEAD_SIZE = 1 << 16


@dataclass(frozen=True)
class Problem:
    """A line that is not a RUM, or a stay that is not grouped: the line (from
    1) and why, in vqgroup's words."""
    line: int
    why: str

    def __str__(self):
        return f"line {self.line}: {self.why}"


class NotGroupedWarning(UserWarning):
    """Issued for each Problem when no `problems` list is given."""


# The fixed part of a RUM text: (name, first position from 1, width).
RUM_FIELDS = (
    ("finess", 1, 9),
    ("format_version", 10, 3),
    ("rss_number", 13, 7),
    ("birth_date", 40, 8),
    ("sex", 48, 1),
    ("unit", 49, 4),
    ("unit_type", 53, 2),
    ("second_unit_type", 55, 2),
    ("entry_date", 58, 8),
    ("entry_mode", 66, 1),
    ("provenance", 67, 1),
    ("exit_date", 68, 8),
    ("exit_mode", 76, 1),
    ("destination", 77, 1),
    ("postal_code", 78, 5),
    ("entry_weight", 83, 4),
    ("sessions", 87, 2),
    ("da_count", 89, 2),
    ("dad_count", 91, 2),
    ("act_count", 93, 2),
    ("principal_diagnosis", 95, 8),
    ("related_diagnosis", 103, 8),
    ("igs", 111, 3),
)

# The grouping prefix of a line of the grouped forms.
PREFIX_FIELDS = (
    ("read_classif_version", 1, 2),
    ("read_ghm", 3, 6),
    ("read_return_code", 13, 3),
)


def _field(text, start, width):
    return text[start - 1:start - 1 + width].strip()


def _prefix_length(line):
    """The length of a line's grouping prefix, or None when positions 10 to
    12 hold none of the record forms; `line` is str or bytes."""
    form = line[9:12]
    if isinstance(form, str):
        form = form.encode(ENCODING, errors="replace")
    return _PREFIX_BY_FORM.get(form)


def split_line(line):
    """(RUM text, grouping prefix) of one line; the prefix is "" for the
    ungrouped forms and for a line of no record form. Forms 107 and 108 carry
    a 12-character prefix, forms 109 to 112 a 15-character one."""
    n = _prefix_length(line) or 0
    return line[n:], line[:n]


def rum_fields(rum):
    """The named fields of a RUM text's fixed part, blanks stripped."""
    return {name: _field(rum, start, width) for name, start, width in RUM_FIELDS}


def _looks_binary(head):
    """True when the first bytes of a file are not those of a text file: a
    NUL byte, or control characters (other than tab, line ends and form
    feed) in more than one byte in a hundred."""
    if b"\0" in head:
        return True
    control = sum(1 for u in head if (u < 32 and u not in (9, 10, 13, 12)) or u == 127)
    return control * 100 > len(head)


def _raw_lines(path):
    """The lines of a file as bytes, each without its line end ("\\n" or
    "\\r\\n"; a last line without one is read whole), with their numbers from
    1. Raises ValueError for a file whose start is not text."""
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"path must be a path, not {type(path).__name__}")
    with open(path, "rb") as file:
        data = file.read(_HEAD_SIZE)
        if _looks_binary(data):
            raise ValueError(f"{os.fsdecode(path)} is not a text file of RUMs (it holds NUL or control "
                             "bytes near its start); nothing was read")
        pending, number = b"", 0
        while data:
            pending += data
            *lines, pending = pending.split(b"\n")
            for raw in lines:
                number += 1
                yield number, raw[:-1] if raw.endswith(b"\r") else raw
            data = file.read(_HEAD_SIZE)
        if pending:
            yield number + 1, pending[:-1] if pending.endswith(b"\r") else pending


def read_lines(path):
    """The lines of an RSS file, decoded from Windows-1252, without their
    line ends ("\\n" or "\\r\\n"), with their numbers from 1."""
    for number, raw in _raw_lines(path):
        yield number, raw.decode(ENCODING, errors="replace")


def _shown(data):
    """Bytes as a report shows them: control characters as \\xHH."""
    return "".join(f"\\x{u:02X}" if u < 32 or u == 127 else bytes([u]).decode(ENCODING, errors="replace")
                   for u in data)


def _rss_number(rum):
    return rum[12:19].decode(ENCODING, errors="replace")


def _rum_problem(rum):
    """Why a RUM text (bytes, its prefix taken off) cannot join a stay, or
    None when it can."""
    version = rum[9:12] if len(rum) >= 12 else b""
    if version not in _RUM_VERSIONS:
        return (f'the RUM text has the format version "{_shown(version)}" at positions 10 to 12, '
                "none of 007, 008, 011 and 012")
    if len(rum) < MIN_RUM_LENGTH:
        return f"the RUM text has {len(rum)} characters, {MIN_RUM_LENGTH} at least are needed"
    return None


def _line_problem(line):
    """(why, None) for a line (bytes) that is not a RUM, else (None, prefix
    length)."""
    nul = line.find(b"\0")
    if nul >= 0:
        return f"it holds a NUL byte at position {nul + 1}", None
    prefix = _prefix_length(line)
    if prefix is None:
        if len(line) < 12:
            return f"it has {len(line)} characters, too short for a RUM", None
        return f'positions 10 to 12 hold "{_shown(line[9:12])}", which is no record form', None
    return _rum_problem(line[prefix:]), prefix


def _is_header(line):
    return len(line.rstrip(b" ")) < _HEADER_BELOW and _prefix_length(line) is None


def _reporter(path, problems):
    """Where the problems of a file go: appended to `problems`, or issued
    as NotGroupedWarning when it is None."""
    if problems is not None:
        return problems.append
    name = os.fsdecode(path)
    return lambda p: warnings.warn(f"{name}, {p}", NotGroupedWarning, stacklevel=4)


def _cut_stays(path, report):
    """The stays of a file as lists of (line number, RUM text, prefix) in
    bytes: consecutive RUMs of one RSS number. A line that is not a RUM is
    reported, and the RUMs gathered before it are dropped with it; the header
    line of a private-sector file is skipped."""
    stay = []
    for number, line in _raw_lines(path):
        if number == 1 and _is_header(line):
            continue
        why, prefix = _line_problem(line)
        if why is not None:
            message = "not a RUM: " + why
            if stay:
                n = len(stay)
                message += (f"; {'the RUM' if n == 1 else f'the {n} RUMs'} of RSS {_rss_number(stay[0][1])} "
                            f"before it {'is' if n == 1 else 'are'} dropped with it")
            report(Problem(number, message))
            stay = []
            continue
        rum = line[prefix:]
        if stay and rum[12:19] != stay[0][1][12:19]:
            yield stay
            stay = []
        stay.append((number, rum, line[:prefix]))
    if stay:
        yield stay


def _decoded(stay):
    return [(n, rum.decode(ENCODING, errors="replace"), prefix.decode(ENCODING, errors="replace"))
            for n, rum, prefix in stay]


def read_stays(path, problems=None):
    """The stays of an RSS file: lists of (line number, RUM text, prefix) of
    consecutive RUMs with one RSS number, cut as vqgroup cuts them. Each line
    that is not a RUM is a Problem, appended to `problems` (a list) or issued
    as NotGroupedWarning; the RUMs gathered before it are dropped with it.
    Stays of more than 25 RUMs are given whole. Raises ValueError for a file
    whose start is not text."""
    report = _reporter(path, problems)
    for stay in _cut_stays(path, report):
        yield _decoded(stay)


def read_rums(path):
    """One row per line of an RSS file, the RUM fields and the grouping
    prefix named: ready for pandas.DataFrame. Every line is given, those
    that are not RUMs included."""
    for line_number, line in read_lines(path):
        rum, prefix = split_line(line)
        row = {"line": line_number}
        row.update(rum_fields(rum))
        row.update({name: _field(prefix, s, w) if prefix else "" for name, s, w in PREFIX_FIELDS})
        yield row


def stay_row(stay, result):
    """The row of one grouped stay."""
    first_line, first_rum, prefix = stay[0]
    first = rum_fields(first_rum)
    last = rum_fields(stay[-1][1])
    row = {
        "line": first_line,
        "rss_number": first["rss_number"],
        "finess": first["finess"],
        "format_version": first["format_version"],
        "rum_count": len(stay),
        "sex": first["sex"],
        "birth_date": first["birth_date"],
        "entry_date": first["entry_date"],
        "exit_date": last["exit_date"],
        "ghm": result.ghm,
        "cmd": result.cmd,
        "return_code": result.return_code,
        "return_meaning": result.return_meaning,
        "outcome": result.outcome,
        "in_error": result.in_error,
        "ghs": result.ghs,
        "main_rum": result.main_rum,
        "age_years": result.age_years,
        "age_days": result.age_days,
        "stay_length": result.stay_length,
        "igs": result.igs,
        "codes": " ".join(f"{c.kind}:{c.code:03d}" for c in result.codes),
    }
    row.update(result.supplements)
    row.update({name: _field(prefix, s, w) if prefix else "" for name, s, w in PREFIX_FIELDS})
    return row


def group_file(path, tables, variant=1, engine=None, library=None, problems=None, tables89=None,
               engine89=None, library89=None):
    """Groups every stay of an RSS file and yields one row (a dict of named
    fields) per stay, ready for pandas.DataFrame, as vqgroup groups them: a
    stay of the version-9 formats (011, 012) with libvq9 on `tables`, one of
    the version-8.9 formats (007, 008) with libvq89 on `tables89`.
    What vqgroup reports is a Problem, appended to `problems` (a list) or
    issued as NotGroupedWarning, and gives no row: each line that is not a
    RUM (the RUMs gathered before it are dropped with it), each stay of more
    than 25 RUMs, and each stay of the version-8.9 formats when no
    `tables89` is given. Raises EngineError when the tables cannot be used,
    ValueError for a file whose start is not text."""
    engine = engine or Engine(library)
    report = _reporter(path, problems)
    for stay in _cut_stays(path, report):
        first_line, first_rum, _ = stay[0]
        rss = _rss_number(first_rum)
        if len(stay) > MAX_RUMS:
            report(Problem(first_line, f"RSS {rss} has {len(stay)} RUMs, more than {MAX_RUMS}: not grouped"))
            continue
        grouper, tables_of_stay, name = engine, tables, "9"
        if first_rum[9:12] in _VERSION_89:
            if tables89 is None:
                report(Problem(first_line, f"RSS {rss} is not grouped: its RUMs are of a version-8.9 format "
                                           "(007 or 008) and no version-8.9 tables were given (tables89)"))
                continue
            engine89 = engine89 or Engine89(library89)
            grouper, tables_of_stay, name = engine89, tables89, "8.9"
        # A line of any length is grouped, as vqgroup groups it.
        result = grouper._group([rum for _, rum, _ in stay], tables_of_stay, variant, False, None)
        row = stay_row(_decoded(stay), result)
        row["engine"] = name
        yield row
