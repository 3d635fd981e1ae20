#!/bin/sh
# Builds the examples against an installed package, with pkg-config or with
# CMake, runs them on the first stay of the installed demo RSS file, and
# checks that each finds the grouping that the file's grouped lines carry:
# group_stay through libvq9, group_stay_instance through an instance of
# libvq9i.
# Usage: check_example.sh pkg-config|cmake PREFIX WORK_DIR [LIBDIR]
set -eu
way=$1
prefix=$2
work=$3
libdir=$prefix/${4:-lib}
here=$(cd "$(dirname "$0")" && pwd)
demo=$prefix/share/korval/demo
rm -rf "$work"
mkdir -p "$work"
case $way in
    pkg-config)
        PKG_CONFIG_PATH=$libdir/pkgconfig
        export PKG_CONFIG_PATH
        for pair in group_stay:vq9 group_stay_instance:vq9i; do
            program=${pair%%:*}
            package=${pair#*:}
            # shellcheck disable=SC2046
            ${CC:-cc} -std=c11 -pedantic -Wall -Wextra -Werror $(pkg-config --cflags "$package") \
                "$here/$program.c" -o "$work/$program" $(pkg-config --libs "$package")
        done
        # The library directory is not a system one: tell the loader.
        LD_LIBRARY_PATH=$libdir
        export LD_LIBRARY_PATH
        ;;
    cmake)
        cmake -S "$here" -B "$work" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
        cmake --build "$work" >/dev/null
        ;;
    *) echo "check_example.sh: pkg-config or cmake, not '$way'" >&2; exit 2 ;;
esac
# The demo file's first line is of a grouped form: its prefix holds the GHM
# (positions 3 to 8) and the return code (13 to 15) the engine must find.
first=$(head -n 1 "$demo/demo.rss")
ghm=$(printf '%s' "$first" | cut -c3-8)
code=$(printf '%s' "$first" | cut -c13-15)
status=0
for pair in group_stay:libvq9.so.0 group_stay_instance:libvq9i.so.0; do
    program=${pair%%:*}
    library=${pair#*:}
    # The program really runs with the installed engine.
    loaded=$(ldd "$work/$program" | awk -v lib="$library" '$1 == lib { print $3 }')
    if [ -z "$loaded" ] || [ "$(readlink -f "$loaded")" != "$(readlink -f "$libdir/$library")" ]; then
        echo "$program does not load $library from $libdir:" >&2
        ldd "$work/$program" >&2
        status=1
        continue
    fi
    output=$("$work/$program" "$demo/tables" "$demo/demo.rss") || {
        echo "$program ended with $? on the first demo stay" >&2
        status=1
    }
    echo "$output"
    case $output in
        *"GHM $ghm  return code $code "*) ;;
        *) echo "$program: expected GHM $ghm and return code $code for the first demo stay" >&2
           status=1 ;;
    esac
done
exit $status
