"""Grouping one stay through libvq9 from Python."""
import csv
import io
import os
import re
import subprocess

import pytest

import korval


def with_field(rum, position, text):
    """`rum` with `text` written from `position` (from 1)."""
    return rum[:position - 1] + text + rum[position - 1 + len(text):]


def test_first_demo_stay_groups_as_its_lines_say(engine, tables, demo_rss, first_stay):
    prefix = korval.split_line(open(demo_rss, encoding="cp1252").readline().rstrip("\n"))[1]
    result = engine.group(first_stay, tables)
    assert result.ghm == prefix[2:8]
    assert result.return_text == prefix[12:15]
    assert result.rum_count == len(first_stay)
    assert result.classif_version == "09"
    assert re.fullmatch(r"\d{4}", result.ghs)
    assert not result.in_error and result.outcome == "grouped, no code"
    # The engine's internal record starts with the FINESS, format and RSS number.
    assert [r[:19] for r in result.internal_records] == [r[:19] for r in first_stay]
    assert all(len(r) == 95 for r in result.internal_records)
    assert result.act_code_length in (4, 8)
    # The lists: six-character diagnoses with the main RUM's principal one,
    # and act zones as the RUM texts hold them.
    assert result.diagnoses and all(len(d) == 6 for d in result.diagnoses)
    assert first_stay[result.main_rum][94:98] in [d[:4] for d in result.diagnoses]
    assert result.acts and all(any(act in rum[128:] for rum in first_stay) for act in result.acts)


def test_every_demo_stay_agrees_with_the_grouping_tool(build_dir, tables, demo_rss, engine):
    """The C++ tool and the ctypes records read the same results."""
    run = subprocess.run([str(build_dir / "bin" / "vqgroup"), "--tables", tables, "--format", "csv", demo_rss],
                         capture_output=True, text=True, encoding="cp1252")
    # The demo file holds a few lines that are not RUMs: the tool reports
    # each with its line number and drops its stay, as the generators do.
    bad_lines = re.findall(r", line (\d+): not a RUM", run.stderr)
    assert run.returncode == (1 if bad_lines else 0), run.stderr
    rows = list(csv.DictReader(io.StringIO(run.stdout)))
    assert len(rows) > 100
    problems = []
    mine = list(korval.group_file(demo_rss, tables, engine=engine, problems=problems))
    # The module cuts the file as the tool does: the same stays, and the
    # lines that are not RUMs reported at the same line numbers.
    assert [p.line for p in problems] == [int(n) for n in bad_lines]
    assert len(mine) == len(rows)
    for row, stay in zip(rows, mine):
        assert (int(row["first_line"]), row["rss_number"], int(row["rum_count"]), row["ghm"], int(row["return_code"]),
                row["ghs"], int(row["stay_length"])) == \
            (stay["line"], stay["rss_number"], stay["rum_count"], stay["ghm"], stay["return_code"], stay["ghs"],
             stay["stay_length"])


def test_the_version_8_9_engine_groups_its_first_demo_stay_with_its_own_records(build_dir):
    demo89 = build_dir / "data" / "demo89" / "demo.rss"
    stay = next(korval.read_stays(demo89, problems=[]))
    engine89 = korval.Engine89()
    result = engine89.group([rum for _, rum, _ in stay], str(build_dir / "data" / "demo89" / "tables"))
    prefix = stay[0][2]
    assert result.ghm == prefix[2:8] and not result.in_error
    assert result.classif_version == prefix[:2]
    assert re.fullmatch(r"\d{4}", result.ghs)
    # Its own records: 91-character internal records, a GHS record without
    # units and with the intensive-care days, acts as code and count.
    assert result.internal_records and all(len(r) == 91 for r in result.internal_records)
    assert [r[:19] for r in result.internal_records] == [rum[:19] for _, rum, _ in stay][:len(result.internal_records)]
    assert result.units == () and "rea_days" in result.supplements
    assert all(len(a) == result.act_code_length + 2 for a in result.acts)
    # The version-9 engine, loaded in the same process, does not take these formats.
    assert korval.Engine().group([rum for _, rum, _ in stay], str(build_dir / "data" / "demo" / "tables")).in_error


def test_a_stay_in_error_names_its_code_and_rum(engine, tables, first_stay):
    stay = list(first_stay)
    stay[0] = with_field(stay[0], 48, "3")  # sex neither 1 nor 2
    result = engine.group(stay, tables)
    assert result.ghm == "90Z00Z"
    assert result.return_code == 17 and result.in_error
    assert result.return_meaning == korval.meaning("rum", 17)
    assert "sex" in result.return_meaning
    assert korval.Code("rum", 17, korval.meaning("rum", 17), 0) in result.codes
    assert result.ghs == "9999"
    with pytest.raises(korval.StayError) as raised:
        engine.group(stay, tables, strict=True)
    assert raised.value.code == 17 and raised.value.meaning == result.return_meaning
    assert raised.value.result.ghm == "90Z00Z"


def test_a_line_passed_with_its_grouping_prefix_is_refused_by_length(engine, tables, demo_rss):
    line = open(demo_rss, encoding="cp1252").readline().rstrip("\n")
    assert line[9:12] in ("111", "112")
    result = engine.group([line], tables)
    assert result.return_code == 59 and result.ghm == "90Z00Z"


def test_missing_tables_raise_with_the_engine_code_and_later_stays_group(engine, tables, first_stay,
                                                                         tmp_path):
    with pytest.raises(korval.EngineError) as raised:
        engine.group(first_stay, str(tmp_path))
    assert raised.value.code == 9
    assert "table" in raised.value.meaning
    assert raised.value.result.ghm == "90Z03Z"
    assert not isinstance(raised.value, korval.StayError)
    assert engine.group(first_stay, tables).return_code == 0


def test_closing_the_tables_lets_the_next_stay_open_them_again(engine, tables, first_stay):
    engine.close_tables()
    assert engine.group(first_stay, tables).ghm == engine.group(first_stay, tables).ghm


@pytest.mark.parametrize("rums, tables_arg, variant, error", [
    ("a RUM text, not a list", None, 1, TypeError),
    ([], None, 1, ValueError),
    (["x" * 200] * 26, None, 1, ValueError),
    ([123], None, 1, TypeError),
    ([None], None, 1, TypeError),
    (["abc\0def"], None, 1, ValueError),
    (["caf\u00e9 \u20ac \u4e2d"], None, 1, ValueError),  # the last one is not in Windows-1252
    (["9" * 70000], None, 1, ValueError),
    (["x"], "d" * 600, 1, ValueError),
    (["x"], 42, 1, TypeError),
    (["x"], "dir\0name", 1, ValueError),
    (["x"], None, "1", TypeError),
    (["x"], None, True, TypeError),
    (["x"], None, 2**40, ValueError),
])
def test_wrong_arguments_raise_before_the_engine_is_called(engine, tables, rums, tables_arg,
                                                           variant, error):
    with pytest.raises(error):
        engine.group(rums, tables if tables_arg is None else tables_arg, variant)


def test_hostile_texts_come_back_as_codes(engine, tables, first_stay):
    for text in ["", "0" * 5, first_stay[0][:100], first_stay[0] + "X", "\u00e9" * 300]:
        result = engine.group([text], tables)
        assert result.in_error and result.ghm == "90Z00Z", text


def test_bytes_texts_group_like_str(engine, tables, first_stay):
    assert (engine.group([r.encode("cp1252") for r in first_stay], tables).ghm
            == engine.group(first_stay, tables).ghm)


def test_a_missing_library_raises_instead_of_crashing(tmp_path, monkeypatch):
    with pytest.raises(korval.LibraryNotFoundError):
        korval.Engine(library=str(tmp_path / "libvq9.so"))
    monkeypatch.setenv("KORVAL_LIBRARY_DIR", str(tmp_path))
    with pytest.raises(korval.LibraryNotFoundError) as raised:
        korval.Engine()
    assert str(tmp_path) in str(raised.value)
    with pytest.raises(TypeError):
        korval.Engine(library=3)


def test_a_library_without_the_engine_entries_is_refused(build_dir):
    # The generator library exports korval only.
    with pytest.raises(korval.LibraryNotFoundError, match="not the engine library"):
        korval.Engine(library=os.path.join(build_dir, "lib", "libkorvalquenta.so"))


def test_the_module_level_call_groups_with_one_loaded_engine(tables, first_stay, engine, tmp_path):
    assert korval.group(first_stay, tables) == engine.group(first_stay, tables)
    with pytest.raises(korval.LibraryNotFoundError):
        korval.group(first_stay, tables, library=tmp_path / "libvq9.so")
