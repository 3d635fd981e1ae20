#!/bin/sh
# Checks that a shared library exports exactly the given names.
# Usage: check_exports.sh LIBRARY NAME...
set -eu
lib=$1
shift
want=$(printf '%s\n' "$@" | sort)
have=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v '^$' | sort)
if [ "$want" != "$have" ]; then
    echo "exports of $lib differ from the expected list" >&2
    echo "expected:" >&2; echo "$want" >&2
    echo "found:" >&2; echo "$have" >&2
    exit 1
fi
