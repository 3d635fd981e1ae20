"""Finding and loading the delivered libraries."""
import ctypes
import os

from .errors import LibraryNotFoundError

# Where the libraries are looked for when no path is given: this directory
# first (for instance a build's lib/ folder), then the dynamic linker's search.
LIBRARY_DIR_VARIABLE = "KORVAL_LIBRARY_DIR"


def library_path(file_name, library=None):
    """The path to load: `library` when given, else `file_name` in the
    directory of KORVAL_LIBRARY_DIR, else `file_name` for the linker's search."""
    if library is not None:
        if not isinstance(library, (str, bytes, os.PathLike)):
            raise TypeError(f"library must be a path, not {type(library).__name__}")
        return os.fsdecode(library)
    directory = os.environ.get(LIBRARY_DIR_VARIABLE)
    if directory:
        return os.path.join(directory, file_name)
    return file_name


def load(file_name, library=None):
    """Loads a library privately (its names are not made global)."""
    path = library_path(file_name, library)
    if "\0" in path:
        raise ValueError("library path holds a NUL character")
    try:
        return ctypes.CDLL(path, mode=os.RTLD_LOCAL | os.RTLD_NOW)
    except OSError as error:
        hint = "" if os.sep in path else f" (set {LIBRARY_DIR_VARIABLE} or pass library=)"
        raise LibraryNotFoundError(f"cannot load {path}{hint}: {error}") from None
