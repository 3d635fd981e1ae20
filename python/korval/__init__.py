"""Hospital stay grouping from Python, through the delivered libraries.

    import korval, pandas
    result = korval.group([rum_text], "tables/")  # libvq9.so from KORVAL_LIBRARY_DIR or the system
    result.ghm, result.return_code, result.return_meaning, result.ghs
    frame = pandas.DataFrame(korval.group_file("stays.rss", "tables/"))
    korval.run_korval("stays.rss", "tables/")  # the generator entry
"""
from .codes import meaning
from .engine import Code, Engine, Engine89, GroupingResult, Unit, group
from .errors import EngineError, GeneratorError, KorvalError, LibraryNotFoundError, StayError
from .files import (RUM_FIELDS, NotGroupedWarning, Problem, group_file, read_rums, read_stays, rum_fields,
                    split_line)
from .generator import RunResult, run_korval

__version__ = "0.1"

__all__ = [
    "Code", "Engine", "Engine89", "EngineError", "GeneratorError", "GroupingResult", "KorvalError",
    "LibraryNotFoundError", "NotGroupedWarning", "Problem", "RUM_FIELDS", "RunResult", "StayError", "Unit",
    "group", "group_file", "meaning", "read_rums", "read_stays", "rum_fields", "run_korval", "split_line",
]
