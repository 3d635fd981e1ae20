#!/bin/sh
# Builds what the demo needs (the korval command, the demo table set and the
# demo RSS file; no tests, no benchmarks) and runs the stay-summary generator
# on the demo data: a generated RSS file grouped with the demo classification.
# The outputs go to build/demo/.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 8 ] || jobs=8
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target korval demo_tables demo_rss

out=build/demo
mkdir -p "$out"
echo
echo "Demo input:  build/data/demo/demo.rss (generated; tables from data/demo/classification.json)"
status=0
./build/bin/korval --tables build/data/demo/tables --output-dir "$out" build/data/demo/demo.rss || status=$?
echo
case $status in
    0) meaning="the whole file was processed; no record rejected, no stay in error" ;;
    2) meaning="a file could not be opened, read or written, or the tables are missing or damaged" ;;
    3) meaning="the unit file has more than 2000 lines" ;;
    4) meaning="the first line is too long or of no known form" ;;
    5) meaning="out of memory" ;;
    6) meaning="the whole file was processed; a stay had more than 25 RUMs and was left out" ;;
    7) meaning="the whole file was processed; some records were rejected or some stays are in error" ;;
    64) meaning="wrong use of korval: nothing was read or written" ;;
    *) meaning="korval stopped abnormally" ;;
esac
case $status in
    0|6|7)
        echo "Outputs in $out/:"
        ls -l "$out"
        echo
        echo "korval exit code $status: $meaning."
        echo "0, 6 and 7 are whole runs; the demo file holds a few faulty records on purpose, so 7 is expected."
        echo "The log ($out/demo.log) is in Windows-1252; the exit codes are listed in docs/tools.md."
        ;;
    *)
        echo "korval exit code $status: $meaning. The demo failed; earlier outputs in $out/ are kept." >&2
        exit "$status"
        ;;
esac
