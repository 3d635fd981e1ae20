# Shared by the end-to-end benchmarks of the generators (sourced, with $work
# set to their scratch folder): the pinning to one core, the clock and the
# measure of a command.

pin=""
if command -v taskset >/dev/null 2>&1; then pin="taskset -c 0"; fi
timer=""
if [ -x /usr/bin/time ]; then timer="/usr/bin/time"; fi

# now_ns: a clock in nanoseconds.
now_ns() { date +%s%N; }

# measure NAME CMD...: runs CMD three times; sets best_ns to the fastest run,
# cpu_s to the user and system seconds of that run (0 when unknown) and
# peak_kb to the largest peak resident size seen (0 when unknown).
measure() {
    best_ns=0
    peak_kb=0
    cpu_s=0
    for _ in 1 2 3; do
        start=$(now_ns)
        if [ -n "$timer" ]; then
            status=0
            $timer -f '%M %U %S' -o "$work/mem" "$@" || status=$?
        else
            status=0
            "$@" || status=$?
        fi
        end=$(now_ns)
        # The generator's results 0, 6 and 7 all mean that the whole file was read.
        case $status in 0|6|7) ;; *) echo "bench: '$*' failed with $status" >&2; exit 1 ;; esac
        ns=$((end - start))
        fastest=0
        if [ "$best_ns" -eq 0 ] || [ "$ns" -lt "$best_ns" ]; then best_ns=$ns; fastest=1; fi
        if [ -n "$timer" ]; then
            kb=$(tail -n 1 "$work/mem" | awk '{print $1}')
            if [ "$kb" -gt "$peak_kb" ]; then peak_kb=$kb; fi
            if [ "$fastest" -eq 1 ]; then cpu_s=$(tail -n 1 "$work/mem" | awk '{print $2 + $3}'); fi
        fi
    done
}

# time_once CMD...: runs CMD once; sets last_ns to its time, last_cpu to its
# user and system seconds and last_kb to its peak resident size (0 when
# unknown).
time_once() {
    last_cpu=0
    last_kb=0
    start=$(now_ns)
    status=0
    if [ -n "$timer" ]; then
        $timer -f '%M %U %S' -o "$work/mem" "$@" || status=$?
    else
        "$@" || status=$?
    fi
    end=$(now_ns)
    case $status in 0|6|7) ;; *) echo "bench: '$*' failed with $status" >&2; exit 1 ;; esac
    last_ns=$((end - start))
    if [ -n "$timer" ]; then
        last_kb=$(tail -n 1 "$work/mem" | awk '{print $1}')
        last_cpu=$(tail -n 1 "$work/mem" | awk '{print $2 + $3}')
    fi
}

# median LIST...: the median of whitespace-separated numbers.
median() {
    printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

# load_average: the 1-minute load average, or "n/a".
load_average() {
    if [ -r /proc/loadavg ]; then cut -d ' ' -f 1 /proc/loadavg; else echo "n/a"; fi
}
