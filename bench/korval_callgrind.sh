#!/bin/sh
# Instructions per stay of `korval --jobs 1`, counted by callgrind
# (deterministic, unlike timings on a shared machine), split between the
# built-in grouping engine and the generator around it.
#
# What is counted, per stay:
#   all        every instruction of the process (the tool, the generator
#              library, the engine, the C library and the kernel entry stubs
#              it runs in user space), less the one-time start;
#   engine     the inclusive cost of the engine's entry points that the
#              built-in port calls for a stay: the functions of the engine
#              object called inside BuiltInEngine::group and
#              BuiltInEngine::release (read from the port's source, so that a
#              renamed entry is still found), each counted once through the
#              calls from outside the engine;
#   generator  all minus engine: the run loop, line reading and
#              classification, take-back, the RSA record, the sequence and
#              differences lines, counters, the outputs writer, the port.
# The one-time start (option parsing, the table check before the run, the
# loading of the tables at the first stay, opening and closing the outputs,
# the report) is taken out by subtracting a run on a file of one stay (the
# first line of the file): every figure is (run on the file - run on the one
# stay) / (stays of the file - 1).
#
# Usage: bench/korval_callgrind.sh [BUILD_DIR] [RSS_FILE]
#   BUILD_DIR  default: build; any build of this project, for instance the
#              baseline worktree's, for a before/after figure
#   RSS_FILE   default: rssgen --seed 7 --rums 100000 of BUILD_DIR
# Groups with the demo tables of BUILD_DIR (data/demo/tables).
# KORVAL_CALLGRIND_KEEP=DIR keeps the callgrind output of the big run there
# (as korval.callgrind) for callgrind_annotate.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rss=${2:-}
korval=$build/bin/korval
rssgen=$build/bin/rssgen
tables=$build/data/demo/tables

for f in "$korval" "$tables/arbredec.tab"; do
    if [ ! -e "$f" ]; then
        echo "korval_callgrind: $f is missing; build first: cmake --build $build" >&2
        exit 1
    fi
done
for tool in valgrind callgrind_annotate; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "korval_callgrind: $tool is not installed (Debian package valgrind)" >&2
        exit 1
    fi
done

# The port's source is that of the build, not of this script's tree.
src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
[ -n "$src" ] || src=$root
port_cpp=$src/generator/built_in_engine.cpp
port_h=$src/generator/built_in_engine.h
if [ ! -f "$port_cpp" ] || [ ! -f "$port_h" ]; then
    echo "korval_callgrind: the engine port's source $port_cpp is missing" >&2
    exit 1
fi
# The class of the engine object the port holds (the member engine_), and the
# members of it called in the port's group and release.
engine_class=$(sed -n 's/^ *\([A-Za-z_][A-Za-z_0-9:]*\)& *engine_;.*/\1/p' "$port_h" | head -n 1)
engine_class=${engine_class##*::}
entries=$(awk '
    /BuiltInEngine::(group|release)\(/ { inside = 1 }
    inside { print }
    inside && /^}/ { inside = 0 }' "$port_cpp" |
    grep -o 'engine_\.[A-Za-z_][A-Za-z_0-9]*(' | sed 's/^engine_\.//; s/($//' | sort -u | tr '\n' ' ')
if [ -z "$engine_class" ] || [ -z "$entries" ]; then
    echo "korval_callgrind: no engine entry found in $port_cpp" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/korval-callgrind.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

label=$rss
if [ -z "$rss" ]; then
    label="rssgen --seed 7 --rums 100000"
    rss=$work/stays.rss
    "$rssgen" --seed 7 --rums 100000 -o "$rss"
fi
one=$work/one.rss
head -n 1 "$rss" >"$one"

# measure NAME INPUT: runs korval on INPUT under callgrind and prints
# "total engine stays" of the run.
measure() {
    out=$work/$1.callgrind
    mkdir -p "$work/$1"
    valgrind --tool=callgrind --dump-line=no --callgrind-out-file="$out" \
        "$korval" --jobs 1 --quiet --no-progress --tables "$tables" --output-dir "$work/$1" "$2" >/dev/null 2>&1 || {
        status=$?
        # korval's statuses 6 and 7 are runs that read the whole file with
        # stays in error: still measured.
        [ "$status" -eq 6 ] || [ "$status" -eq 7 ] || {
            echo "korval_callgrind: korval failed on $2 (status $status)" >&2
            exit 1
        }
    }
    # In the caller tree each function's block lists its callers (with the
    # cost spent under each call and the call count), then the function
    # itself; an entry is counted through its calls from outside the engine's
    # entries, so that an entry calling another is not counted twice. A
    # function may show in several blocks (under another spelling of its
    # file, for code inlined from a header): the largest figure is kept. The
    # stays are the calls of the first entry of the port's group.
    callgrind_annotate --inclusive=yes --tree=caller --threshold=100 "$out" 2>/dev/null | awk \
        -v class="$engine_class" -v entries="$entries" '
        function number(s) { gsub(",", "", s); return s + 0 }
        function entry_of(line,   i) {
            for (i = 1; i <= n_entries; ++i)
                if (index(line, ":" class "::" entry[i] "(") > 0 || index(line, " " class "::" entry[i] "(") > 0) return entry[i]
            return ""
        }
        BEGIN { n_entries = split(entries, entry, " ") }
        /^ *[0-9,]+ +\([ 0-9.]+%\) +PROGRAM TOTALS/ { total = number($1) }
        /^ *$/ { n_callers = 0; next }
        /^ *[0-9,]+ .* < / {
            ++n_callers
            caller_cost[n_callers] = number($1)
            caller_entry[n_callers] = entry_of($0)
            s = $0
            if (s ~ /\([0-9,]+x\)/) { sub(/.*\(/, "", s); sub(/x\).*/, "", s); caller_calls[n_callers] = number(s) }
            else caller_calls[n_callers] = 0
            next
        }
        /^ *[0-9,]+ .* \* / {
            name = entry_of($0)
            if (name == "") next
            cost = 0; calls = 0
            for (i = 1; i <= n_callers; ++i)
                if (caller_entry[i] == "") { cost += caller_cost[i]; calls += caller_calls[i] }
            if (cost > best[name]) best[name] = cost
            if (calls > most_calls[name]) most_calls[name] = calls
        }
        END {
            engine = 0
            for (i = 1; i <= n_entries; ++i) engine += best[entry[i]]
            printf "%.0f %.0f %.0f\n", total, engine, most_calls[entry[1]]
        }'
}

# The first entry must be the one that groups: the port calls it first.
first=$(awk '/BuiltInEngine::group\(/ { inside = 1 } inside { print } inside && /^}/ { inside = 0 }' "$port_cpp" |
    grep -o 'engine_\.[A-Za-z_][A-Za-z_0-9]*(' | head -n 1 | sed 's/^engine_\.//; s/($//')
entries="$first $(printf '%s\n' $entries | grep -vx "$first" | tr '\n' ' ')"

big=$(measure big "$rss")
small=$(measure one "$one")
if [ -n "${KORVAL_CALLGRIND_KEEP:-}" ]; then
    mkdir -p "$KORVAL_CALLGRIND_KEEP"
    cp "$work/big.callgrind" "$KORVAL_CALLGRIND_KEEP/korval.callgrind"
fi

rums=$(wc -l <"$rss" | tr -d ' ')
echo "build:          $build"
echo "input:          $label ($rums RUMs)"
echo "engine entries: $engine_class::{$(echo $entries | tr ' ' ',')}"
echo "$big $small" | awk '{
    stays = $3 - $6
    if (stays <= 0) { print "korval_callgrind: no stay counted" > "/dev/stderr"; exit 1 }
    all = ($1 - $4) / stays
    engine = ($2 - $5) / stays
    printf "stays:          %d\n", $3
    printf "one-time start: %.0f instructions\n", $4 - all * $6
    printf "%-10s %12s\n", "per stay", "instructions"
    printf "%-10s %12.0f\n", "all", all
    printf "%-10s %12.0f\n", "engine", engine
    printf "%-10s %12.0f\n", "generator", all - engine
}'
