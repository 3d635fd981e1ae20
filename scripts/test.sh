#!/bin/sh
# Builds everything and runs every test twice: in a normal build (build/) and
# under AddressSanitizer with UndefinedBehaviorSanitizer (build-asan/), and
# the tests of what runs on several threads (engine instances, korval's and
# korvalp's parallel runs) under ThreadSanitizer (build-tsan/). The
# normal build is also packaged for Debian, installed and tried. Then every
# fuzz target runs for 60 seconds, all at once, in a clang build of its own
# (build-fuzz/). Every build makes compiler warnings errors
# (VQ_WARNINGS_AS_ERRORS), so that none comes back unseen.
set -eu
cd "$(dirname "$0")/.."

# Each step is announced with the time, and a run that stops says in which
# step and with which exit code, so that a failure is found in a long log.
current="start"
step() {
    current=$*
    echo "== test.sh $(date -u +%H:%M:%S): $current"
}
trap 'status=$?; [ "$status" -eq 0 ] || echo "== test.sh: failed with exit code $status in: $current" >&2' EXIT
step installing what the machine lacks
./scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

step normal build and its tests
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVQ_WARNINGS_AS_ERRORS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
# The Debian package, installed on this machine and used by the example program.
step Debian package
./packaging/check_deb.sh build
# The Python module, installed from python/ into a virtual environment that
# sees Debian's pandas and pytest (the machine may have another python3 on
# PATH), and tested against this build.
step Python module
/usr/bin/python3 -m venv --system-site-packages build/python-venv
build/python-venv/bin/pip install -q --no-build-isolation --no-index ./python
KORVAL_BUILD_DIR="$PWD/build" build/python-venv/bin/python -m pytest -q -p no:cacheprovider python/tests

step sanitizer build and its tests
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVQ_SANITIZE=ON -DVQ_BENCH=OFF \
    -DVQ_WARNINGS_AS_ERRORS=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

# The code that runs on several threads at once, under ThreadSanitizer: only
# the tests of it, in a build of their own that builds only what they need.
step thread-sanitizer build and its tests
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVQ_THREAD_SANITIZE=ON -DVQ_BENCH=OFF \
    -DVQ_WARNINGS_AS_ERRORS=ON
cmake --build build-tsan -j "$jobs" --target engine_instances_test generator_parallel_run_test \
    generator_ordered_run_test generator_run_storage_failure_test \
    private_parallel_run_test vq9 vq9i vq89 korvalpquenta demo_tables demo_rss demo89_tables \
    fake_engine_v9 fake_engine_v89 fake_engine_v9_unlinks_itself
TSAN_OPTIONS=halt_on_error=1 build-tsan/bin/engine_instances_test
TSAN_OPTIONS=halt_on_error=1 build-tsan/bin/generator_parallel_run_test
TSAN_OPTIONS=halt_on_error=1 build-tsan/bin/generator_ordered_run_test
TSAN_OPTIONS=halt_on_error=1 build-tsan/bin/generator_run_storage_failure_test
TSAN_OPTIONS=halt_on_error=1 build-tsan/bin/private_parallel_run_test

step fuzz build and 60 s of every fuzz target
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVQ_FUZZ=ON -DVQ_TESTS=OFF -DVQ_BENCH=OFF -DVQ_WARNINGS_AS_ERRORS=ON
cmake --build build-fuzz -j "$jobs"
./scripts/fuzz.sh build-fuzz 60
step done
