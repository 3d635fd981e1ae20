"""Exceptions of the module."""


class KorvalError(Exception):
    """Base of the module's own exceptions."""


class LibraryNotFoundError(KorvalError, OSError):
    """A library cannot be found or loaded."""


class EngineError(KorvalError):
    """The engine could not group a stay: storage, or the tables (missing,
    damaged, of another version). `code` is the engine's return code,
    `meaning` what it means, `result` the whole grouping result."""

    def __init__(self, code, meaning, result=None):
        super().__init__(f"engine return code {code:03d}: {meaning}")
        self.code = code
        self.meaning = meaning
        self.result = result


class StayError(EngineError):
    """A stay in error (return code 1 to 59), raised only when asked with
    strict=True: the result says the same without an exception."""


class GeneratorError(KorvalError):
    """A generator run that stopped before the end of its file (result 1 to
    5). `code` is the entry's result, `meaning` what it means, `log_file`
    where its message is."""

    def __init__(self, code, meaning, log_file=None):
        super().__init__(f"generator result {code}: {meaning}")
        self.code = code
        self.meaning = meaning
        self.log_file = log_file
