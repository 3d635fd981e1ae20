"""Meanings of the engine's codes."""
import korval
from korval import codes


def test_the_same_number_means_other_things_in_other_lists():
    assert codes.meaning("rum", 21) == "entry date not a valid date"
    assert "tables" in codes.meaning("tree", 21)
    assert codes.meaning("general", 9).startswith("a table file is missing")
    assert codes.meaning("rum", 1000) == "a code this engine does not record"
    assert korval.meaning is codes.meaning


def test_the_return_code_comes_from_the_list_chosen_first():
    # A blocking RUM-level code before a tree code, a tree code before a warning.
    assert codes.return_code_kind(21, [21], [21], []) == "rum"
    assert codes.return_code_kind(7, [67], [7], []) == "tree"
    assert codes.return_code_kind(67, [67], [7], []) == "rum"
    assert codes.return_code_kind(9, [], [], [9]) == "general"
    # A storage fault of the GHS step is in no copied list.
    assert codes.return_code_kind(3, [], [], []) == "general"


def test_outcomes_and_error_ghms():
    assert codes.outcome(0) == "grouped, no code"
    assert codes.outcome(59) == "in error"
    assert codes.outcome(60) == "grouped with a warning"
    assert "RUM checks" in codes.error_ghm_meaning("90Z00Z")
    assert codes.error_ghm_meaning("06C10V") is None
