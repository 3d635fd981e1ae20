#!/bin/sh
# Checks that a library holds none of the grouping engine's code: no symbol
# of its module object, its steps or its exports.
set -eu
lib=$1
found=$(nm -C "$lib" | grep -E 'vq9::(ModuleEngine|group_stay|Engine::)|[ ](grp|free_ptr|rumin|lgacte|_igs)$' || true)
if [ -n "$found" ]; then
    echo "$lib holds engine code:" >&2
    echo "$found" >&2
    exit 1
fi
