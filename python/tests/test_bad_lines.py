"""Lines that are not RUMs and stays that are not grouped: the module cuts,
refuses and reports them as vqgroup does, in vqgroup's words."""
import json
import re
import subprocess

import pytest

import korval

REPORT = re.compile(r"^vqgroup: .*, line (\d+): (.*)$")


def vqgroup(build_dir, tables, path):
    """vqgroup's rows (JSON lines) and reports (line, why) on `path`."""
    run = subprocess.run([str(build_dir / "bin" / "vqgroup"), "--tables", tables, "--format", "jsonl", str(path)],
                         capture_output=True)
    reports = []
    for line in run.stderr.decode("cp1252").splitlines():
        match = REPORT.match(line)
        assert match, f"an unexpected message from vqgroup: {line}"
        reports.append((int(match.group(1)), match.group(2)))
    return run.returncode, [json.loads(line) for line in run.stdout.splitlines()], reports


def grouped(path, tables, engine, tables89=None):
    """The module's rows and problems (line, why) on `path`."""
    problems = []
    rows = list(korval.group_file(path, tables, engine=engine, problems=problems, tables89=tables89))
    return rows, [(p.line, p.why) for p in problems]


def same_stays(rows, tool_rows):
    mine = [(r["line"], r["rss_number"], r["rum_count"], r["engine"], r["ghm"], r["return_code"], r["ghs"],
             r["stay_length"]) for r in rows]
    theirs = [(r["first_line"], r["rss_number"], r["rum_count"], r["engine"], r["ghm"], r["return_code"], r["ghs"],
               r["stay_length"]) for r in tool_rows]
    assert mine == theirs


def renumbered(rum, number):
    """`rum` with the RSS number `number` (positions 13 to 19)."""
    return rum[:12] + number + rum[19:]


@pytest.fixture(scope="module")
def demo_texts(demo_rss):
    """The RUM texts of the demo file's stays of one, two and three RUMs."""
    by_size = {}
    for stay in korval.read_stays(demo_rss, problems=[]):
        by_size.setdefault(len(stay), [rum for _, rum, _ in stay])
    return by_size


@pytest.fixture(scope="module")
def hostile(tmp_path_factory, demo_texts):
    """A file that holds every kind of line vqgroup refuses, between good
    stays, with Windows line ends in places and no line end at the end; and
    the line number of each labelled line."""
    one, two, three = demo_texts[1], demo_texts[2], demo_texts[3]
    rum = one[0].encode("cp1252")

    def text(t, number):
        return renumbered(t, number).encode("cp1252")

    lines = [
        ("header", b"750100042001  2026010120261231"),            # skipped
        *[("first", t.encode("cp1252")) for t in three],          # grouped
        ("dropped", text(two[0], "0900001")),
        ("short", b"short"),                                      # drops the RUM before it
        ("alone", text(two[1], "0900001")),                       # so this one starts a stay
        ("good", text(one[0], "0900007")),
        ("empty", b""),                                           # drops 0900007
        ("no form", rum[:9] + b"999" + rum[12:]),
        ("control", rum[:9] + b"\x01\x02\x03" + rum[12:]),       # shown as \xHH
        ("version", b"0906C10V 111000" + rum[:9] + b"013" + rum[12:]),  # grouped line, other RUM version
        ("too short", rum[:79]),
        *[("26 RUMs", text(one[0], "0900003"))] * 26,             # more than 25 RUMs
        ("long", text(one[0], "0900004") + b"9" * 70000),         # grouped, in error
        ("cp1252 gaps", text(one[0], "0900005")[:150] + b"\x81\x8d"),  # bytes Windows-1252 leaves out
        *[("two", text(t, "0900006")) for t in two],
        ("long no form", b"9" * 70000),                           # drops 0900006
        # A NUL byte this far from the start does not make the file binary.
        ("dropped", text(one[0], "0900002")),
        ("nul", text(one[0], "0900002")[:40] + b"\0" + rum[41:]),
        ("last", text(one[0], "0900008")),
    ]
    path = tmp_path_factory.mktemp("bad") / "hostile.rss"
    ends = [b"\r\n" if i % 3 == 0 else b"\n" for i in range(len(lines) - 1)] + [b""]
    path.write_bytes(b"".join(line + end for (_, line), end in zip(lines, ends)))
    at = {}
    for number, (label, _) in enumerate(lines, start=1):
        at.setdefault(label, number)
    return path, at


def test_the_demo_file_gives_the_rows_and_reports_of_vqgroup(build_dir, tables, demo_rss, engine):
    code, tool_rows, tool_reports = vqgroup(build_dir, tables, demo_rss)
    rows, problems = grouped(demo_rss, tables, engine)
    # The demo file holds a few lines that are not RUMs on purpose.
    assert code == 1 and tool_reports
    assert problems == tool_reports
    same_stays(rows, tool_rows)


def test_every_kind_of_refused_line_is_reported_as_vqgroup_reports_it(build_dir, tables, hostile, engine):
    path, at = hostile
    code, tool_rows, tool_reports = vqgroup(build_dir, tables, path)
    rows, problems = grouped(path, tables, engine)
    assert code == 1
    assert problems == tool_reports
    same_stays(rows, tool_rows)
    whys = dict(problems)
    assert whys.pop(at["short"]) == "not a RUM: it has 5 characters, too short for a RUM; " \
                                    "the RUM of RSS 0900001 before it is dropped with it"
    assert whys.pop(at["empty"]) == "not a RUM: it has 0 characters, too short for a RUM; " \
                                    "the RUM of RSS 0900007 before it is dropped with it"
    assert whys.pop(at["no form"]) == 'not a RUM: positions 10 to 12 hold "999", which is no record form'
    assert whys.pop(at["control"]) == 'not a RUM: positions 10 to 12 hold "\\x01\\x02\\x03", which is no record form'
    assert whys.pop(at["nul"]) == "not a RUM: it holds a NUL byte at position 41; " \
                                  "the RUM of RSS 0900002 before it is dropped with it"
    assert whys.pop(at["version"]) == 'not a RUM: the RUM text has the format version "013" at positions 10 to 12, ' \
                                      "none of 007, 008, 011 and 012"
    assert whys.pop(at["too short"]) == "not a RUM: the RUM text has 79 characters, 80 at least are needed"
    assert whys.pop(at["26 RUMs"]) == "RSS 0900003 has 26 RUMs, more than 25: not grouped"
    assert whys.pop(at["long no form"]) == 'not a RUM: positions 10 to 12 hold "999", which is no record form; ' \
                                           "the 2 RUMs of RSS 0900006 before it are dropped with it"
    # Nothing else: the header line is skipped without a word.
    assert whys == {}
    by_rss = {r["rss_number"]: r for r in rows}
    assert by_rss["0900001"]["line"] == at["alone"] and by_rss["0900001"]["rum_count"] == 1
    for dropped in ("0900007", "0900002", "0900003", "0900006"):
        assert dropped not in by_rss
    assert by_rss["0900004"]["return_code"] == 59  # a length its counts do not imply
    assert by_rss["0900005"]["line"] == at["cp1252 gaps"]
    assert by_rss["0900008"]["line"] == at["last"] and rows[-1] is by_rss["0900008"]
    assert rows[0]["line"] == at["first"] and rows[0]["rum_count"] == 3


def test_problems_are_warnings_when_no_list_is_given(tables, hostile, engine):
    path, at = hostile
    with pytest.warns(korval.NotGroupedWarning,
                      match=rf"hostile\.rss, line {at['26 RUMs']}: RSS 0900003 has 26 RUMs"):
        rows = list(korval.group_file(path, tables, engine=engine))
    assert "0900003" not in {r["rss_number"] for r in rows}


def test_read_stays_cuts_as_group_file_does(hostile):
    path, at = hostile
    problems = []
    stays = list(korval.read_stays(path, problems=problems))
    # The stay of 26 RUMs is given whole; only grouping refuses it.
    assert [len(s) for s in stays if s[0][1][12:19] == "0900003"] == [26]
    assert {p.line for p in problems} == {at[k] for k in ("short", "empty", "no form", "control", "nul", "version",
                                                            "too short", "long no form")}
    assert all(str(p).startswith(f"line {p.line}: not a RUM: ") for p in problems)


def test_a_stay_of_version_8_9_is_reported_without_its_tables(build_dir, tables, demo_texts, tmp_path, engine):
    stay89 = next(korval.read_stays(build_dir / "data" / "demo89" / "demo.rss", problems=[]))
    path = tmp_path / "mixed.rss"
    path.write_text("\n".join([rum for _, rum, _ in stay89] + demo_texts[1]) + "\n", encoding="cp1252")
    rows, problems = grouped(path, tables, engine)
    rss89 = stay89[0][1][12:19]
    assert problems == [(1, f"RSS {rss89} is not grouped: its RUMs are of a version-8.9 format (007 or 008) "
                            "and no version-8.9 tables were given (tables89)")]
    assert [(r["line"], r["engine"]) for r in rows] == [(len(stay89) + 1, "9")]
    # With its tables, the stay is grouped by the version-8.9 engine.
    rows, problems = grouped(path, tables, engine, tables89=str(build_dir / "data" / "demo89" / "tables"))
    assert problems == []
    assert [(r["line"], r["engine"]) for r in rows] == [(1, "8.9"), (len(stay89) + 1, "9")]


def test_the_version_8_9_demo_file_gives_the_rows_and_reports_of_vqgroup(build_dir, tables, engine):
    demo89 = build_dir / "data" / "demo89" / "demo.rss"
    # vqgroup groups the version-8.9 stays with the demo tables of that version by default.
    code, tool_rows, tool_reports = vqgroup(build_dir, tables, demo89)
    rows, problems = grouped(demo89, tables, engine, tables89=str(build_dir / "data" / "demo89" / "tables"))
    assert code == 1 and tool_reports  # the file holds lines that are not RUMs
    assert problems == tool_reports
    same_stays(rows, tool_rows)
    assert {r["engine"] for r in rows} == {"8.9"}
    assert any(r["rea_days"] > 0 for r in rows) and any(r["in_error"] for r in rows)


def test_a_file_that_is_not_text_is_refused_as_vqgroup_refuses_it(build_dir, tables, tmp_path, engine):
    path = tmp_path / "binary.rss"
    path.write_bytes(b"\x7fELF\x02\x01\x01\0" + bytes(range(256)) * 8)
    run = subprocess.run([str(build_dir / "bin" / "vqgroup"), "--tables", tables, str(path)], capture_output=True)
    assert run.returncode == 2
    with pytest.raises(ValueError, match="not a text file of RUMs"):
        list(korval.group_file(path, tables, engine=engine))
