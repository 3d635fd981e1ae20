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
./build/bin/korval --tables build/data/demo/tables --output-dir "$out" build/data/demo/demo.rss
status=$?
echo
echo "Outputs in $out/:"
ls -l "$out"
exit $status
