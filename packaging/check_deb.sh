#!/bin/sh
# Makes the Debian package of a build (cpack -G DEB), installs it on this
# machine with dpkg, builds and runs the example program against it with
# pkg-config and with CMake, and removes the package again.
# Needs root (or sudo without a password); says so and stops otherwise.
# Usage: check_deb.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then
    if sudo -n true 2>/dev/null; then
        sudo_cmd="sudo"
    else
        echo "check_deb.sh: installing a package needs root; Debian package not checked" >&2
        exit 0
    fi
fi
out=$build/package
rm -rf "$out"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/korval_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb --info "$deb" | sed -n 's/^ *\(Package\|Version\|Architecture\|Depends\):/  &/p'

# One check at a time on this machine: another build's check holds the lock
# while its package is installed.
exec 9>>/run/lock/korval-package-check.lock
flock 9
if [ "$(dpkg-query -W -f='${Status}' korval 2>/dev/null)" = "install ok installed" ]; then
    echo "check_deb.sh: a korval package is installed already; remove it first (dpkg -P korval)" >&2
    exit 1
fi
$sudo_cmd dpkg -i "$deb" >/dev/null
trap '$sudo_cmd dpkg -P korval >/dev/null' EXIT
status=0
# The library folder below /usr, as the build was configured.
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
libdir=${libdir:-lib}
for file in "$libdir/libvq9.so" "$libdir/libvq9i.so" "$libdir/libkorvalquenta.so" "$libdir/992/libkorvalquenta.so" \
            include/vq9.h include/vq9i.h include/korval.h bin/korval bin/vqgroup; do
    [ -e "/usr/$file" ] || { echo "the package did not install /usr/$file" >&2; status=1; }
done
"$here/example/check_example.sh" pkg-config /usr "$build/deb-example-pkg-config" "$libdir" || status=1
"$here/example/check_example.sh" cmake /usr "$build/deb-example-cmake" "$libdir" || status=1
# The tools run from the package as they are.
korval --help >/dev/null || { echo "the packaged korval does not run" >&2; status=1; }
exit $status
