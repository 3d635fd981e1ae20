#!/bin/sh
# Builds the project and runs the stay-summary generator on the demo data: a
# generated RSS file grouped with the demo classification. The outputs go to
# build/demo/.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

out=build/demo
mkdir -p "$out"
echo
echo "Demo input:  build/data/demo/demo.rss (generated; tables from data/demo/classification.json)"
status=0
./build/bin/korval --tables build/data/demo/tables --output-dir "$out" build/data/demo/demo.rss || status=$?
echo
# The demo file holds a few faulty records on purpose, so the run ends with 7
# (records rejected); 0 and 6 are whole runs too. Anything else is a failure.
case $status in
    0|6|7) echo "Demo done (korval result $status). Outputs in $out/:"; ls -l "$out" ;;
    *) echo "korval failed with result $status" >&2; exit "$status" ;;
esac
