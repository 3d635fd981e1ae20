"""Where the tests find a build: KORVAL_BUILD_DIR, else build/ beside python/."""
import os
import pathlib

import pytest

BUILD = pathlib.Path(os.environ.get("KORVAL_BUILD_DIR",
                                    pathlib.Path(__file__).resolve().parents[2] / "build"))
os.environ.setdefault("KORVAL_LIBRARY_DIR", str(BUILD / "lib"))


@pytest.fixture(scope="session")
def build_dir():
    if not (BUILD / "lib" / "libvq9.so").exists():
        pytest.fail(f"no build in {BUILD}: build the project or set KORVAL_BUILD_DIR")
    return BUILD


@pytest.fixture(scope="session")
def tables(build_dir):
    return str(build_dir / "data" / "demo" / "tables")


@pytest.fixture(scope="session")
def demo_rss(build_dir):
    return str(build_dir / "data" / "demo" / "demo.rss")


@pytest.fixture(scope="session")
def engine():
    import korval
    return korval.Engine()


@pytest.fixture(scope="session")
def first_stay(demo_rss):
    import korval
    return [rum for _, rum, _ in next(korval.read_stays(demo_rss))]
