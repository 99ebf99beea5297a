#!/usr/bin/env bash
# Builds the program for 64-bit Windows and packages it as a portable folder and a .zip that a
# presenter unpacks anywhere and runs, with no install:
#   tools/windows.sh          cross-build LanqueSprite.exe and make the package
#   tools/windows.sh --test   also build the tests and run them under Wine on Xvfb
#
# Qt for Windows comes from the tarball LANQUE_WINDOWS_QT names (by default
# ../shared/windows/qt-5.15.8-mingw-w64.tar.xz beside the checkout, when it is there), unpacked
# into the build folder; without one it is built from source once (over an hour on two cores)
# into a cache outside the checkout, LANQUE_WINDOWS_QT_CACHE (default
# ~/.cache/lanque/qt-5.15.8-mingw-w64), from Debian's qtbase source package and
# LANQUE_QTWEBSOCKETS_SOURCE (default ../shared/third-party/qtwebsockets-everywhere-src-5.15.8.tar.xz).
#
# Environment: LANQUE_WINDOWS_BUILD_DIR (default build-windows), LANQUE_WEB_HOST and
# LANQUE_CHECKSUM_KEY (the build's settings, as for the Linux build), LANQUE_JOBS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${LANQUE_WINDOWS_BUILD_DIR:-$root/build-windows}"
mkdir -p "$build"
build=$(cd "$build" && pwd)
# shellcheck source=SCRIPTDIR/lib/build-tree.sh
. "$root/tools/lib/build-tree.sh"
# shellcheck source=SCRIPTDIR/lib/windows.sh
. "$root/tools/lib/windows.sh"

test_mode=0
case "${1:-}" in
    "") ;;
    --test) test_mode=1 ;;
    *)
        echo "usage: $0 [--test]" >&2
        exit 2
        ;;
esac

"$root/tools/install-deps.sh" --windows

triple=x86_64-w64-mingw32
for tool in "$triple-g++-posix" "$triple-windres" "$triple-objdump" "$triple-strip" wine zip; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "windows.sh: $tool is missing (Debian: g++-mingw-w64-x86-64-posix," \
             "binutils-mingw-w64-x86-64, wine, wine64, zip; tools/install-deps.sh --windows)" >&2
        exit 1
    fi
done

qt_dir=$(windows_qt_dir "$build")
echo "Qt for Windows: $qt_dir"

options=(
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
    -DLANQUE_WINDOWS_QT_DIR="$qt_dir"
    -DCMAKE_BUILD_TYPE=Release
    -DLANQUE_BENCHMARKS=OFF
    -DBUILD_TESTING="$([ "$test_mode" = 1 ] && echo ON || echo OFF)"
    "${lanque_web_host_options[@]}"
)
[ -z "${LANQUE_CHECKSUM_KEY:-}" ] || options+=("-DLANQUE_CHECKSUM_KEY=$LANQUE_CHECKSUM_KEY")

echo "== cross-build for Windows"
tree="$build/tree"
if [ "$test_mode" = 1 ]; then
    configure_and_build "$tree" "${options[@]}"
else
    configure_and_build "$tree" "${options[@]}" -- LanqueSprite
fi

echo "== package"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")
name="LanqueSprite-$version-win64"
package_windows "$tree/LanqueSprite.exe" "$qt_dir" "$build/$name"
rm -f "$build/$name.zip"
(cd "$build" && zip -qr -X "$name.zip" "$name")
echo "Package: $build/$name.zip ($(du -k "$build/$name.zip" | cut -f1) KiB;" \
     "unpacked $(du -sk "$build/$name" | cut -f1) KiB)"

[ "$test_mode" = 1 ] || exit 0

echo "== tests under Wine"
make_wine_prefix "$build/wine"
status=0
"$root/tests/support/x11/run-in-x11.sh" "$root/tests/support/wine/ctest-in-wine.sh" \
    "$build/wine" "$tree" || status=1

# The package as a presenter runs it, driven from the Linux side through the X server like the
# Linux build's own end-to-end tests, with the simulator and the test built for Linux.
echo "== the package under Wine, end to end"
linux_build="${LANQUE_BUILD_DIR:-$root/build}"
configure_and_build "$linux_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "${lanque_web_host_options[@]}" -- tst_windowspackage
(
    cd "$linux_build"
    export LANQUE_WINDOWS_PACKAGE="$build/$name" WINEPREFIX="$build/wine"
    export LANQUE_WINDOWS_STYLES="$tree/tests/windows/lanque_windowstyles.exe"
    ctest --output-on-failure -R '^tst_windowspackage$' --repeat until-pass:2
) || status=1
exit $status
