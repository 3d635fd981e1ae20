"""Meanings of the engine's codes.

The one place the module looks meanings up. The table,
code_catalogue.tsv, is made from the engine's code catalogue (a test of the
build compares the two): one line per code, "KIND<TAB>CODE<TAB>MEANING", KIND
being rum, general, tree (one line for every tree code) or ghm (the error
GHMs).
"""
from importlib import resources

FIRST_WARNING = 60

RUM = "rum"
GENERAL = "general"
TREE = "tree"


def _load():
    codes, ghms, tree = {}, {}, ""
    text = resources.files(__package__).joinpath("code_catalogue.tsv").read_text("utf-8")
    for line in text.splitlines():
        if not line.strip():
            continue
        kind, code, meaning = line.split("\t", 2)
        if kind == "ghm":
            ghms[code] = meaning
        elif kind == TREE:
            tree = meaning
        else:
            codes[(kind, int(code))] = meaning
    return codes, ghms, tree


_CODES, _ERROR_GHMS, _TREE_MEANING = _load()


def meaning(kind, code):
    """What `code` means in the list `kind` (rum, general or tree); never empty."""
    if kind == TREE:
        return _TREE_MEANING
    return _CODES.get((kind, int(code)), "a code this engine does not record")


def is_general(code):
    """Whether `code` is one of the stay-level codes (storage, tables, tree walk)."""
    return (GENERAL, int(code)) in _CODES


def error_ghm_meaning(ghm):
    """What an error GHM (90Z00Z, 90Z03Z, 90Z04Z) says; None for another GHM."""
    return _ERROR_GHMS.get(ghm)


def outcome(return_code):
    """What a return code tells of the stay as a whole, by its range."""
    if return_code == 0:
        return "grouped, no code"
    if 0 < return_code < FIRST_WARNING:
        return "in error"
    if return_code >= FIRST_WARNING:
        return "grouped with a warning"
    return "not a return code"


def return_code_kind(return_code, area, tree_codes, general_codes):
    """The list a return code was chosen from, by the order of the choice:
    a stay-level code first, then a blocking RUM-level code, then a tree
    code, then a warning."""
    general = is_general(return_code)
    if general and return_code in general_codes:
        return GENERAL
    if return_code < FIRST_WARNING and return_code in area:
        return RUM
    if return_code in tree_codes:
        return TREE
    if return_code in area:
        return RUM
    if general:
        return GENERAL
    # A code that overflowed into the general list: from the tree list when
    # that one is full and the RUM checks do not raise such a code.
    if return_code in general_codes and all(tree_codes) and (RUM, return_code) not in _CODES:
        return TREE
    return RUM
