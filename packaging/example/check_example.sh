#!/bin/sh
# Builds the example against an installed package, with pkg-config or with
# CMake, runs it on the first stay of the installed demo RSS file, and checks
# that it finds the grouping that the file's grouped lines carry.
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
        # shellcheck disable=SC2046
        ${CC:-cc} -std=c11 -pedantic -Wall -Wextra -Werror $(pkg-config --cflags vq9) \
            "$here/group_stay.c" -o "$work/group_stay" $(pkg-config --libs vq9)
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
# The program really runs with the installed engine.
loaded=$(ldd "$work/group_stay" | awk '$1 == "libvq9.so.0" { print $3 }')
if [ -z "$loaded" ] || [ "$(readlink -f "$loaded")" != "$(readlink -f "$libdir/libvq9.so.0")" ]; then
    echo "group_stay does not load libvq9 from $libdir:" >&2
    ldd "$work/group_stay" >&2
    exit 1
fi
output=$("$work/group_stay" "$demo/tables" "$demo/demo.rss")
echo "$output"
# The demo file's first line is of a grouped form: its prefix holds the GHM
# (positions 3 to 8) and the return code (13 to 15) the engine must find.
first=$(head -n 1 "$demo/demo.rss")
ghm=$(printf '%s' "$first" | cut -c3-8)
code=$(printf '%s' "$first" | cut -c13-15)
case $output in
    *"GHM $ghm  return code $code "*) ;;
    *) echo "expected GHM $ghm and return code $code for the first demo stay" >&2; exit 1 ;;
esac
