#!/bin/sh
# Instructions per grp call of grp_bench benchmarks, counted by callgrind
# (deterministic, unlike timings on a shared machine). Only grp and free_ptr
# are counted (for libvq9: grp + free_ptr, as a host calls them; libvq89 has
# grp alone), and the one-time loading of the table files is taken out, so
# that the figure is the cost of grouping one stay with the tables open.
#
# Usage: bench/grp_bench_callgrind.sh [BUILD_DIR] [BENCHMARK...]
#   BUILD_DIR  default: build
#   BENCHMARK  names of grp_bench benchmarks, default: BM_grp_one_rum_ccam
#              BM_grp_one_rum_cdam BM_grp89_one_rum_ccam BM_grp89_one_rum_cdam
# Prints one line per benchmark: its name, the grp calls counted, and the
# instructions per call.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
[ $# -gt 0 ] && shift
bench=$build/bin/grp_bench
if [ ! -x "$bench" ]; then
    echo "grp_bench_callgrind: $bench is missing; build first: cmake --build $build" >&2
    exit 1
fi
for tool in valgrind callgrind_annotate; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "grp_bench_callgrind: $tool is not installed (Debian package valgrind)" >&2
        exit 1
    fi
done
[ $# -gt 0 ] || set -- BM_grp_one_rum_ccam BM_grp_one_rum_cdam BM_grp89_one_rum_ccam BM_grp89_one_rum_cdam

work=$(mktemp -d "${TMPDIR:-/tmp}/grp-callgrind.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

printf '%-26s %8s %12s\n' "benchmark" "calls" "instr/call"
for name in "$@"; do
    out=$work/$name.out
    valgrind --tool=callgrind --dump-line=no --callgrind-out-file="$out" \
        "$bench" --benchmark_filter="^$name\$" --benchmark_min_time=0.05 >/dev/null 2>&1
    # In the caller tree each function's block lists its callers, with their
    # call counts, then the function with its inclusive cost; a function may
    # be listed more than once (under another spelling of its file, or for
    # the code inlined into it from a header), so the largest figure of each
    # is kept. Counted: grp and free_ptr, less the loading of the table files
    # (TableSet::load_missing_tables: the files read and checked and the
    # indexes built from them, which only the first call does), per grp call.
    callgrind_annotate --inclusive=yes --tree=caller "$out" 2>/dev/null | awk -v name="$name" '
        function number(s) { gsub(",", "", s); return s + 0 }
        function keep(key, v) { if (v > best[key]) best[key] = v }
        /^ *$/ { block_calls = 0; next }
        /^ *[0-9,]+ .*< .*\([0-9,]+x\)/ {
            s = $0; sub(/.*\(/, "", s); sub(/x\).*/, "", s); block_calls += number(s); next
        }
        /\* .*:grp( \[|$)/ { keep("grp", number($1)); keep("calls", block_calls) }
        /\* .*:free_ptr( \[|$)/ { keep("free_ptr", number($1)) }
        /\* .*TableSet::load_missing_tables\(/ { keep("load", number($1)) }
        END {
            calls = best["calls"]
            if (calls == 0) { printf "%-26s %8s %12s\n", name, "0", "n/a"; exit }
            counted = best["grp"] + best["free_ptr"] - best["load"]
            printf "%-26s %8d %12.0f\n", name, calls, counted / calls
        }'
done
