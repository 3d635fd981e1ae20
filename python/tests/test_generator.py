"""The generator entry korval() from Python."""
import pytest

import korval


@pytest.mark.parametrize("configuration", [991, 992])
def test_a_demo_run_writes_its_four_files(demo_rss, tables, tmp_path, configuration):
    run = korval.run_korval(demo_rss, tables, tmp_path / "demo", configuration=configuration)
    # The demo file holds faulty records on purpose.
    assert run.code == 7 and "rejected" in run.meaning
    rsa = open(run.rsa_file, "rb").read().splitlines()
    seq = open(run.sequence_file, "rb").read().splitlines()
    assert rsa and len(rsa) == len(seq)
    assert b"991" in rsa[0] if configuration == 991 else b"992" in rsa[0]
    assert open(run.log_file, "rb").read()


def test_the_two_configurations_write_their_own_version(demo_rss, tables, tmp_path):
    first = korval.run_korval(demo_rss, tables, tmp_path / "a", configuration=991)
    second = korval.run_korval(demo_rss, tables, tmp_path / "b", configuration=992)
    assert open(first.rsa_file, "rb").read() != open(second.rsa_file, "rb").read()


def test_a_run_that_stops_raises_with_its_result(demo_rss, tmp_path):
    with pytest.raises(korval.GeneratorError) as raised:
        korval.run_korval(demo_rss, tmp_path / "no-tables", tmp_path / "out")
    assert raised.value.code == 2
    assert "table" in raised.value.meaning
    assert raised.value.log_file.endswith("out.log")
    assert open(raised.value.log_file, "rb").read()


@pytest.mark.parametrize("kwargs, error", [
    ({"rss_file": 5}, TypeError),
    ({"rss_file": ""}, ValueError),
    ({"tables": None}, TypeError),
    ({"units": "a\0b"}, ValueError),
    ({"configuration": 993}, ValueError),
    ({"configuration": 992, "version_text": 992}, TypeError),
])
def test_wrong_arguments_raise(demo_rss, tables, tmp_path, kwargs, error):
    args = {"rss_file": demo_rss, "tables": tables, "output_stem": tmp_path / "x"}
    args.update(kwargs)
    with pytest.raises(error):
        korval.run_korval(**args)


def test_a_missing_generator_library_raises(demo_rss, tables, tmp_path):
    with pytest.raises(korval.LibraryNotFoundError):
        korval.run_korval(demo_rss, tables, tmp_path / "x", library=str(tmp_path / "none.so"))
