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
# Then, on the 1,000,000-RUM files, korval79 and korval one after the other
# in several rounds (KORVAL79_BENCH_REPS, default 7), pinned to one core: the
# median and best time of each, with the user and system CPU time of its
# median run, and the median of the rounds' ratios korval79 / korval. A
# machine busy with other work weighs on both alike within a round. With a
# second build directory, its korval79 and korval take part in the same
# rounds, for a before/after comparison.
#
# Usage: bench/korval79_bench.sh [BUILD_DIR [BASELINE_BUILD_DIR]]   (default: build)
# Environment: KORVAL79_BENCH_REPS (rounds), KORVAL79_BENCH_CORE (pinned core).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
baseline=""
if [ -n "${2:-}" ]; then baseline=$(cd "$2" && pwd); fi
korval79=$build/bin/korval79
korval=$build/bin/korval
rssgen=$build/bin/rssgen
tables89=$build/data/demo89/tables
tables9=$build/data/demo/tables

for f in "$korval79" "$korval" "$rssgen" "$tables89/arbredec.tab" "$tables9/arbredec.tab" \
    ${baseline:+"$baseline/bin/korval79"} ${baseline:+"$baseline/bin/korval"}; do
    if [ ! -e "$f" ]; then
        echo "korval79_bench: $f is missing; build first: cmake --build $build" >&2
        exit 1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/korval79-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
. "$root/bench/bench_lib.sh"
# KORVAL79_BENCH_CORE picks the core the runs are pinned to (default that of
# bench_lib.sh), for a machine whose first core is busy with other work.
if [ -n "${KORVAL79_BENCH_CORE:-}" ] && [ -n "$pin" ]; then pin="taskset -c $KORVAL79_BENCH_CORE"; fi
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
    rm -f "$work/copy-$rums.rss"
    rm -rf "$work/out79-$rums" "$work/out9-$rums"
    if [ "$rums" -ne 1000000 ]; then rm -f "$input" "$input.recod" "$input9"; fi
done

# The rounds on the 1,000,000-RUM files: each program of each build once per
# round, in the same order, so that the load of the machine falls on all of
# them alike. Each run writes over the outputs of the round before, as the
# best-of-three runs above do.
input=$work/in79-1000000.rss
input9=$work/in9-1000000.rss
reps=${KORVAL79_BENCH_REPS:-7}
builds="this"
if [ -n "$baseline" ]; then builds="this baseline"; fi
echo
echo "load average before: $(load_average) ($reps rounds)"
for round in $(seq "$reps"); do
    for b in $builds; do
        dir=$build
        if [ "$b" = baseline ]; then dir=$baseline; fi
        mkdir -p "$work/out79-$b" "$work/out9-$b"
        time_once $pin "$dir/bin/korval79" --quiet --no-progress --tables "$tables89" --output-dir "$work/out79-$b" "$input"
        echo "$b korval79 $round $last_ns $last_cpu" >> "$work/rounds"
        time_once $pin "$dir/bin/korval" --quiet --no-progress --tables "$tables9" --output-dir "$work/out9-$b" "$input9"
        echo "$b korval $round $last_ns $last_cpu" >> "$work/rounds"
    done
done
echo "load average after: $(load_average)"
printf '%-9s %-9s %10s %10s %12s %8s\n' "build" "program" "median s" "best s" "RUMs/s" "CPU s"
for b in $builds; do
    for prog in korval79 korval; do
        times=$(awk -v b="$b" -v p="$prog" '$1 == b && $2 == p {print $4}' "$work/rounds")
        med=$(median $times)
        best=$(printf '%s\n' $times | sort -n | head -n 1)
        cpu=$(awk -v b="$b" -v p="$prog" -v m="$med" '$1 == b && $2 == p {d = $4 - m; if (d < 0) d = -d; if (!set || d < bd) {bd = d; c = $5; set = 1}} END {print c}' "$work/rounds")
        awk -v b="$b" -v p="$prog" -v med="$med" -v best="$best" -v cpu="$cpu" 'BEGIN {
            printf "%-9s %-9s %10.3f %10.3f %12.0f %8.2f\n", b, p, med / 1e9, best / 1e9, 1e15 / med, cpu;
        }'
    done
    ratios=$(awk -v b="$b" '$1 == b && $2 == "korval79" {k[$3] = $4} $1 == b && $2 == "korval" {q[$3] = $4}
        END {for (r in k) if (q[r] > 0) printf "%.4f\n", k[r] / q[r]}' "$work/rounds")
    echo "$b: korval79 / korval per RUM, median of the rounds: $(median $ratios)"
done
rm -f "$input" "$input.recod" "$input9"
