"""Running the stay-summary generator entry korval()."""
import ctypes
import os
from dataclasses import dataclass

from ._library import load
from .errors import GeneratorError

MEANINGS = {
    0: "the whole file was processed; no record rejected, no stay in error",
    2: "a file could not be opened, created, read or written, a table is missing, "
       "or the engine could not open its tables",
    3: "the unit file has more than 2000 lines",
    4: "the first line is too long or of no known form",
    5: "storage ran out",
    6: "the whole file was processed; a stay had more than 25 RUMs and was left out",
    7: "the whole file was processed; records were rejected or stays are in error",
}
WHOLE_RUNS = (0, 6, 7)

# The two configurations: the file of each, below the library directory.
_FILES = {991: "libkorvalquenta.so", 992: os.path.join("992", "libkorvalquenta.so")}
_loaded = {}


@dataclass(frozen=True)
class RunResult:
    """A run that read its whole file: result 0, 6 or 7."""
    code: int
    meaning: str
    rsa_file: str
    sequence_file: str
    log_file: str
    differences_file: str


def _path(value, name, allow_empty=False):
    if not isinstance(value, (str, bytes, os.PathLike)):
        raise TypeError(f"{name} must be a path, not {type(value).__name__}")
    data = os.fsencode(value)
    if b"\0" in data:
        raise ValueError(f"{name} holds a NUL character")
    if not data and not allow_empty:
        raise ValueError(f"{name} is empty")
    return data


def _entry(configuration, library):
    if configuration not in _FILES:
        raise ValueError(f"configuration is 991 or 992, not {configuration!r}")
    key = (configuration, library)
    if key not in _loaded:
        lib = load(_FILES[configuration], library)
        entry = lib.korval
        entry.argtypes = [ctypes.c_char_p] * (7 if configuration == 991 else 8)
        entry.restype = ctypes.c_int32
        _loaded[key] = (lib, entry)
    return _loaded[key][1]


def run_korval(rss_file, tables, output_stem=None, *, units="", rsa_file=None,
               sequence_file=None, log_file=None, differences_file=None,
               configuration=991, version_text="992", library=None):
    """Runs korval() of the configuration 991 or 992 on `rss_file` with the
    tables of `tables`. The outputs are named after `output_stem` (default:
    the RSS file without its extension) with .rsa, .seq, .log and .diff,
    unless given one by one.

    Returns a RunResult for the results 0, 6 and 7; raises GeneratorError
    with the result and its meaning for a run that stopped early."""
    rss = _path(rss_file, "rss_file")
    stem = os.fsdecode(output_stem) if output_stem is not None \
        else os.path.splitext(os.fsdecode(rss_file))[0]
    outputs = {
        "rsa_file": rsa_file or stem + ".rsa",
        "sequence_file": sequence_file or stem + ".seq",
        "log_file": log_file or stem + ".log",
        "differences_file": differences_file or stem + ".diff",
    }
    args = [rss, _path(outputs["rsa_file"], "rsa_file"), _path(tables, "tables", True),
            _path(units, "units", True), _path(outputs["sequence_file"], "sequence_file"),
            _path(outputs["log_file"], "log_file"),
            _path(outputs["differences_file"], "differences_file")]
    if configuration == 992:
        if not isinstance(version_text, str):
            raise TypeError("version_text must be a str")
        args.append(version_text.encode("cp1252"))
    entry = _entry(configuration, library)
    code = int(entry(*args))
    meaning = MEANINGS.get(code, "an unknown result")
    if code not in WHOLE_RUNS:
        raise GeneratorError(code, meaning, os.fsdecode(outputs["log_file"]))
    return RunResult(code, meaning, **{k: os.fsdecode(v) for k, v in outputs.items()})
