#!/bin/sh
# Benchmarks the version 7.9 generator end to end: the korval79 tool, its
# CCAM transcoding included, on RSS files of the forms 107 to 110 generated
# by rssgen on the version 8.9 demo classification, with 100,000 and
# 1,000,000 RUMs. For each size it reports, in the same run,
#   - korval79's RUMs per second (best of three runs, pinned to one core when
#     taskset is there),
#   - the ratio of that time to `cat` copying the same input,
#   - the ratio of its time per RUM to korval's on a file of the version 9
#     forms of the same number of RUMs,
#   - the peak resident memory of the korval79 run (with /usr/bin/time).
# Targets: at least 500,000 RUMs per second, per RUM no slower than korval,
# and a peak memory under 32 MB that does not grow with the size of the file.
#
# Usage: bench/korval79_bench.sh [BUILD_DIR]     (default: build)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
korval79=$build/bin/korval79
korval=$build/bin/korval
rssgen=$build/bin/rssgen
tables89=$build/data/demo89/tables
tables9=$build/data/demo/tables

for f in "$korval79" "$korval" "$rssgen" "$tables89/arbredec.tab" "$tables9/arbredec.tab"; do
    if [ ! -e "$f" ]; then
        echo "korval79_bench: $f is missing; build first: cmake --build $build" >&2
        exit 1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/korval79-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
. "$root/bench/bench_lib.sh"
# transcod.err is created in the current folder.
cd "$work"

printf '%-8s %10s %12s %8s %11s %10s %12s %8s\n' "RUMs" "korval79 s" "RUMs/s" "cat s" "k79/cat" "korval s" "k79/korval" "peak MB"
for rums in 100000 1000000; do
    input=$work/in79-$rums.rss
    input9=$work/in9-$rums.rss
    "$rssgen" --seed 2024 --rums "$rums" --faulty 0.02 --forms 107,108,109,110 --output "$input"
    "$rssgen" --seed 2024 --rums "$rums" --faulty 0.02 --output "$input9"
    mkdir -p "$work/out79-$rums" "$work/out9-$rums"

    measure $pin sh -c 'cat "$1" > "$2"' cat "$input" "$work/copy-$rums.rss"
    cat_ns=$best_ns

    measure $pin "$korval79" --quiet --no-progress --tables "$tables89" --output-dir "$work/out79-$rums" "$input"
    k79_ns=$best_ns
    k79_kb=$peak_kb

    measure $pin "$korval" --quiet --no-progress --tables "$tables9" --output-dir "$work/out9-$rums" "$input9"
    k9_ns=$best_ns

    awk -v n="$rums" -v k="$k79_ns" -v c="$cat_ns" -v q="$k9_ns" -v m="$k79_kb" 'BEGIN {
        ks = k / 1e9; cs = c / 1e9; qs = q / 1e9;
        rate = n / ks;
        mem = m > 0 ? sprintf("%.1f", m / 1024) : "n/a";
        to_cat = cs > 0 ? ks / cs : 0;
        to_korval = qs > 0 ? ks / qs : 0;
        printf "%-8d %10.3f %12.0f %8.3f %11.1f %10.3f %12.2f %8s\n", n, ks, rate, cs, to_cat, qs, to_korval, mem;
        if (rate < 500000) printf "  below the target of 500,000 RUMs per second\n";
        if (qs > 0 && ks > qs) printf "  slower per RUM than korval\n";
        if (m > 0 && m / 1024 >= 32) printf "  above the target of 32 MB of peak memory\n";
    }'
    rm -f "$input" "$input.recod" "$input9" "$work/copy-$rums.rss"
    rm -rf "$work/out79-$rums" "$work/out9-$rums"
done
