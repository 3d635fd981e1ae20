#!/bin/sh
# Checks that every installed public header compiles alone as C11 and as
# C++20, with nothing but the installed include directory on the path.
# Usage: check_headers.sh PREFIX
set -eu
include=$1/include
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each header with the C and C++ compilers of the build, and with clang as
# well when the machine has it (hosts build with either).
compilers="${CC:-cc}:${CXX:-c++}"
if command -v clang >/dev/null 2>&1 && command -v clang++ >/dev/null 2>&1; then
    compilers="$compilers clang:clang++"
fi
found=0
status=0
for header in "$include"/*.h; do
    [ -f "$header" ] || continue
    found=$((found + 1))
    name=$(basename "$header")
    printf '#include <%s>\nint main(void) { return 0; }\n' "$name" > "$work/one.c"
    cp "$work/one.c" "$work/one.cpp"
    for pair in $compilers; do
        cc=${pair%%:*}
        cxx=${pair#*:}
        # The generator header declares another entry in its second configuration.
        for define in "" "-DKORVAL_SECOND_CONFIGURATION"; do
            # shellcheck disable=SC2086
            if ! "$cc" -std=c11 -pedantic -Wall -Wextra -Werror $define -I"$include" \
                    -c "$work/one.c" -o "$work/one.o"; then
                echo "$name does not compile alone as C11 with $cc $define" >&2
                status=1
            fi
            # shellcheck disable=SC2086
            if ! "$cxx" -std=c++20 -pedantic -Wall -Wextra -Werror $define -I"$include" \
                    -c "$work/one.cpp" -o "$work/one.o"; then
                echo "$name does not compile alone as C++20 with $cxx $define" >&2
                status=1
            fi
        done
    done
done
if [ "$found" -lt 2 ]; then
    echo "expected the engine and generator headers in $include, found $found header(s)" >&2
    exit 1
fi
exit $status
