#!/bin/sh
# Checks the layout of an install: the libraries under the names hosts load,
# with their SONAMEs, unchanged export lists, the headers, pkg-config files,
# the CMake package and the tools.
# Usage: check_installed_files.sh PREFIX LIBDIR LIBRARY_LIST
# LIBRARY_LIST: one line per library: its file below LIBDIR, its SONAME and
# the names it exports.
set -eu
prefix=$1
lib=$prefix/$2
list=$3
here=$(dirname "$0")
status=0
fail() { echo "$*" >&2; status=1; }

soname() { readelf -d "$1" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p'; }

# library file (as hosts load it), expected SONAME, exported names
check_library() {
    file=$1
    want_soname=$2
    shift 2
    if [ ! -e "$file" ]; then fail "missing $file"; return; fi
    have=$(soname "$file")
    [ "$have" = "$want_soname" ] || fail "$file: SONAME '$have', expected '$want_soname'"
    # The SONAME names a file beside it, so that the dynamic linker finds it.
    [ -e "$(dirname "$file")/$have" ] || fail "$file: no $have beside it"
    "$here/../tools/check_exports.sh" "$file" "$@" || status=1
}
# The libraries hosts load under these names, whatever the list says.
for f in libvq9.so libvq9i.so libkorvalquenta.so 992/libkorvalquenta.so; do
    grep -q "^$f " "$list" || fail "$f is not among the installed libraries"
done
while read -r file want_soname exports; do
    # shellcheck disable=SC2086
    check_library "$lib/$file" "$want_soname" $exports
done < "$list"

for f in include/vq9.h include/vq9i.h include/korval.h; do
    [ -f "$prefix/$f" ] || fail "missing $prefix/$f"
done
for pc in vq9 vq9i korvalquenta korvalquenta992; do
    [ -f "$lib/pkgconfig/$pc.pc" ] || fail "missing $lib/pkgconfig/$pc.pc"
done
for f in korvalConfig.cmake korvalConfigVersion.cmake korvalTargets.cmake; do
    [ -f "$lib/cmake/korval/$f" ] || fail "missing $lib/cmake/korval/$f"
done
for tool in korval tablebuild tabledump rssgen vqgroup; do
    [ -x "$prefix/bin/$tool" ] || fail "missing $prefix/bin/$tool"
done
# vqgroup runs from the install on the demo data; the demo file holds a few
# lines that are not RUMs on purpose, which make it end with 1.
grouped=0
"$prefix/bin/vqgroup" --quiet --tables "$prefix/share/korval/demo/tables/" \
    "$prefix/share/korval/demo/demo.rss" >/dev/null 2>&1 || grouped=$?
if [ "$grouped" -gt 1 ]; then
    fail "the installed vqgroup does not run on the installed demo data (status $grouped)"
fi
exit $status
