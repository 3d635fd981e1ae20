#!/bin/sh
# Runs every fuzz target of a fuzz build at once, each for a fixed time, and
# fails when one of them finds a crash, a leak, a timeout or a broken check.
#
#   scripts/fuzz.sh [-j WORKERS] BUILD_DIR SECONDS [WORK_DIR]
#
# BUILD_DIR is a build configured with -DVQ_FUZZ=ON. Each target starts from
# the seeds the build wrote and keeps what it finds in WORK_DIR/<target>/
# (corpus/, the log, and the input of a crash), a new temporary directory when
# WORK_DIR is not given; a corpus kept there is reused by the next run. With
# -j, each target runs that many worker processes (libFuzzer's -fork).
set -eu

workers=0
if [ "${1:-}" = "-j" ]; then
    workers=$2
    shift 2
fi
if [ $# -lt 2 ]; then
    echo "usage: $0 [-j WORKERS] BUILD_DIR SECONDS [WORK_DIR]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
work=${3:-$(mktemp -d "${TMPDIR:-/tmp}/vqfuzz-run.XXXXXX")}
mkdir -p "$work"
work=$(cd "$work" && pwd)

targets=$(ls "$build/fuzz/targets" 2>/dev/null || true)
if [ -z "$targets" ]; then
    echo "no fuzz targets in $build (configure it with -DVQ_FUZZ=ON)" >&2
    exit 2
fi

pids=""
for t in $targets; do
    # The target's file: its seed corpus, then its own libFuzzer options.
    read -r corpus options <"$build/fuzz/targets/$t" || true
    seeds="$build/fuzz/seeds/$corpus"
    mkdir -p "$work/$t/corpus"
    fork=""
    [ "$workers" -gt 0 ] && fork="-fork=$workers -ignore_crashes=0"
    # shellcheck disable=SC2086
    "$build/bin/fuzz_$t" $fork $options -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$work/$t/" "$work/$t/corpus" "$seeds" \
        >"$work/$t/log" 2>&1 &
    pids="$pids $!:$t"
done

failed=""
for entry in $pids; do
    pid=${entry%%:*}
    t=${entry#*:}
    if ! wait "$pid"; then failed="$failed $t"; fi
    # A found input is written as crash-, leak-, timeout- or oom-<sha1>.
    if ls "$work/$t/" | grep -Eq '^(crash|leak|timeout|oom|slow-unit)-'; then
        case " $failed " in *" $t "*) ;; *) failed="$failed $t" ;; esac
    fi
    stats=$(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$work/$t/log" | tail -n 1 || true)
    echo "fuzz $t: ${stats:-no statistics}"
done

if [ -n "$failed" ]; then
    for t in $failed; do
        echo "---- fuzz target $t failed; end of $work/$t/log:" >&2
        tail -n 40 "$work/$t/log" >&2
    done
    echo "fuzz targets that failed:$failed (inputs and logs in $work)" >&2
    exit 1
fi
echo "fuzz: every target ran ${seconds}s without a finding (logs in $work)"
