"""RSS files: lines, stays and rows of named fields."""
import os

from .engine import ENCODING, MAX_RUM_TEXT, Engine

PREFIX_LENGTH = 15
GROUPED_FORMS = ("111", "112")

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


def split_line(line):
    """(RUM text, grouping prefix) of one line; the prefix is "" for the
    ungrouped forms."""
    if len(line) > PREFIX_LENGTH and line[9:12] in GROUPED_FORMS:
        return line[PREFIX_LENGTH:], line[:PREFIX_LENGTH]
    return line, ""


def rum_fields(rum):
    """The named fields of a RUM text's fixed part, blanks stripped."""
    return {name: _field(rum, start, width) for name, start, width in RUM_FIELDS}


def read_lines(path):
    """The lines of an RSS file, decoded from Windows-1252, without their
    line ends ("\\n" or "\\r\\n"), with their numbers from 1."""
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"path must be a path, not {type(path).__name__}")
    with open(path, "rb") as file:
        for number, raw in enumerate(file, start=1):
            raw = raw[:-1] if raw.endswith(b"\n") else raw
            raw = raw[:-1] if raw.endswith(b"\r") else raw
            if len(raw) > MAX_RUM_TEXT + PREFIX_LENGTH:
                raise ValueError(f"{os.fsdecode(path)}: line {number} is longer than "
                                 f"{MAX_RUM_TEXT + PREFIX_LENGTH} characters")
            yield number, raw.decode(ENCODING, errors="replace")


def read_stays(path):
    """The stays of an RSS file: lists of (line number, RUM text, prefix) of
    consecutive lines with one RSS number."""
    stay, number = [], None
    for line_number, line in read_lines(path):
        rum, prefix = split_line(line)
        key = rum[12:19]
        if stay and key != number:
            yield stay
            stay = []
        stay.append((line_number, rum, prefix))
        number = key
    if stay:
        yield stay


def read_rums(path):
    """One row per RUM of an RSS file, its fields named: ready for
    pandas.DataFrame."""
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


def group_file(path, tables, variant=1, engine=None, library=None):
    """Groups every stay of an RSS file and yields one row (a dict of named
    fields) per stay, ready for pandas.DataFrame. Stays of more than 25 RUMs
    are grouped on their first 25, as the engine does, and their row says
    how many they had. Raises EngineError when the tables cannot be used."""
    engine = engine or Engine(library)
    for stay in read_stays(path):
        result = engine.group([rum for _, rum, _ in stay[:25]], tables, variant)
        yield stay_row(stay, result)
