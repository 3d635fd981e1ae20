"""RSS files into rows of named fields, and pandas frames of them."""
import pandas as pd

import korval


def test_grouped_and_ungrouped_lines_split_at_the_prefix():
    rum = "750100042011" + "0000001" + " " * 110
    assert korval.split_line(rum) == (rum, "")
    grouped = "0906C10V 111000" + rum
    assert korval.split_line(grouped) == (rum, "0906C10V 111000")
    cdam = "0905M14Z 112000" + rum.replace("011", "012", 1)
    assert korval.split_line(cdam)[1] == "0905M14Z 112000"
    # A line of another form keeps its first characters.
    other = "750100042013" + "0000001"
    assert korval.split_line(other) == (other, "")


def test_rum_rows_name_their_fields(demo_rss):
    rows = list(korval.read_rums(demo_rss))
    lines = open(demo_rss, "rb").read().splitlines()
    assert len(rows) == len(lines)
    first_rum, prefix = korval.split_line(lines[0].decode("cp1252"))
    row = rows[0]
    assert row["line"] == 1
    assert row["finess"] == first_rum[0:9]
    assert row["format_version"] == first_rum[9:12]
    assert row["rss_number"] == first_rum[12:19]
    assert row["birth_date"] == first_rum[39:47]
    assert row["principal_diagnosis"] == first_rum[94:102].strip()
    assert row["read_ghm"] == prefix[2:8] and row["read_return_code"] == prefix[12:15]
    frame = pd.DataFrame(rows)
    assert set(frame["format_version"]) <= {"011", "012", "013"}
    assert frame["read_ghm"].eq("").any() and frame["read_ghm"].ne("").any()


def test_stays_cut_at_each_change_of_rss_number(tmp_path):
    base = "750100042011{}" + " " * 110
    lines = [base.format("0000001"), base.format("0000001"), base.format("0000002"),
             base.format("0000001")]
    path = tmp_path / "cut.rss"
    # Windows line ends and a last line without one are read the same way.
    path.write_bytes(b"\r\n".join(line.encode() for line in lines))
    stays = list(korval.read_stays(path))
    assert [[n for n, _, _ in stay] for stay in stays] == [[1, 2], [3], [4]]
    assert stays[2][0][1] == lines[3]


def test_a_file_groups_into_a_frame_of_one_row_per_stay(demo_rss, tables, engine):
    frame = pd.DataFrame(korval.group_file(demo_rss, tables, engine=engine, problems=[]))
    stays = list(korval.read_stays(demo_rss, problems=[]))
    assert len(frame) == len(stays)
    assert frame["rum_count"].sum() == sum(len(s) for s in stays)
    assert frame["return_code"].dtype.kind == "i"
    assert frame["in_error"].dtype == bool
    # Stays in error carry an error GHM and their codes; the others a GHS.
    errors = frame[frame["in_error"]]
    assert not errors.empty and errors["ghm"].str.startswith("90Z").all()
    assert (errors["codes"] != "").all()
    grouped = frame[~frame["in_error"]]
    assert grouped["ghs"].str.fullmatch(r"\d{4}").all()
    # Most grouped lines of the demo file carry the GHM found again.
    read = frame[frame["read_ghm"] != ""]
    assert (read["ghm"] == read["read_ghm"]).sum() > len(read) // 3


def test_a_long_line_of_no_record_form_is_reported_not_grouped(tmp_path, tables, engine):
    path = tmp_path / "long.rss"
    path.write_bytes(b"9" * 70000 + b"\n")
    problems = []
    assert list(korval.group_file(path, tables, engine=engine, problems=problems)) == []
    assert [p.line for p in problems] == [1]
    assert "no record form" in problems[0].why


def test_a_file_on_missing_tables_raises_the_engine_code(demo_rss, tmp_path, engine):
    try:
        next(korval.group_file(demo_rss, tmp_path, engine=engine))
    except korval.EngineError as error:
        assert error.code == 9
    else:
        raise AssertionError("a file was grouped without tables")


def test_a_stay_of_more_than_25_rums_is_reported_not_grouped(first_stay, tables, tmp_path, engine):
    path = tmp_path / "long-stay.rss"
    path.write_text("\n".join([first_stay[0]] * 26 + [first_stay[0][:12] + "0000999" + first_stay[0][19:]]) + "\n",
                    encoding="cp1252")
    problems = []
    rows = list(korval.group_file(path, tables, engine=engine, problems=problems))
    # The stay after it is grouped.
    assert [(r["line"], r["rss_number"], r["rum_count"]) for r in rows] == [(27, "0000999", 1)]
    assert [(p.line, p.why) for p in problems] == \
        [(1, f"RSS {first_stay[0][12:19]} has 26 RUMs, more than 25: not grouped")]
