# shellcheck shell=bash
# Sourced by tools/windows.sh and tools/test.sh: Qt for Windows,
# the portable package and the Wine prefix the tests run in.
#
#   windows_qt_dir <build dir>         prints the folder of a Qt 5.15.8 for x86_64-w64-mingw32
#   windows_qt_at_hand                 true when that needs no hour-long build from source
#   package_windows <exe> <qt> <dir>   makes the portable folder <dir> around <exe>
#   make_wine_prefix <dir>             makes a Wine prefix with a CJK font, once
#
# Messages go to standard error; a step that cannot be done says what is missing and how to
# get it before anything long starts, and leaves nothing half made that a later run would take
# for finished. Needs lanque_source_root from build-tree.sh.
# shellcheck disable=SC2154

lanque_windows_triple=x86_64-w64-mingw32
lanque_windows_qt_name="qt-5.15.8-mingw-w64"

_lanque_windows_say() { echo "windows.sh: $*" >&2; }

# A Qt for Windows is at hand without building one: a tarball, or a cache built before.
windows_qt_at_hand() {
    [ -n "${LANQUE_WINDOWS_QT:-}" ] \
        || [ -f "$lanque_source_root/../shared/windows/$lanque_windows_qt_name.tar.xz" ] \
        || [ -f "$(_lanque_windows_qt_cache)/.lanque-complete" ]
}

_lanque_windows_qt_cache() {
    echo "${LANQUE_WINDOWS_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lanque/$lanque_windows_qt_name}"
}

windows_qt_dir() {
    local build=$1
    local tarball=${LANQUE_WINDOWS_QT:-}
    if [ -n "$tarball" ]; then
        if [ ! -f "$tarball" ]; then
            _lanque_windows_say "LANQUE_WINDOWS_QT names $tarball, which is not a file"
            return 1
        fi
    else
        tarball="$lanque_source_root/../shared/windows/$lanque_windows_qt_name.tar.xz"
        [ -f "$tarball" ] || tarball=""
    fi
    if [ -n "$tarball" ]; then
        _lanque_unpack_windows_qt "$tarball" "$build/qt5-mingw" || return 1
        echo "$build/qt5-mingw"
        return 0
    fi
    local cache
    cache=$(_lanque_windows_qt_cache)
    if [ ! -f "$cache/.lanque-complete" ]; then
        _lanque_build_windows_qt "$cache" || return 1
    fi
    echo "$cache"
}

# Unpacks the prebuilt Qt once per tarball: a changed tarball (by its checksum) is unpacked
# afresh, and an unpacking that breaks off leaves only the .partial folder, which the next run
# removes.
_lanque_unpack_windows_qt() {
    local tarball=$1 dest=$2 sum
    sum=$(sha256sum "$tarball" | cut -d' ' -f1)
    if [ -f "$dest/.lanque-tarball" ] && [ "$(cat "$dest/.lanque-tarball")" = "$sum" ]; then
        return 0
    fi
    _lanque_windows_say "unpacking $tarball"
    rm -rf "$dest" "$dest.partial"
    mkdir -p "$dest.partial"
    tar -xJf "$tarball" -C "$dest.partial"
    if [ ! -f "$dest.partial/qt5-mingw/lib/cmake/Qt5/Qt5Config.cmake" ]; then
        _lanque_windows_say "$tarball holds no qt5-mingw/ with lib/cmake/Qt5: not a Qt for Windows"
        rm -rf "$dest.partial"
        return 1
    fi
    mv "$dest.partial/qt5-mingw" "$dest"
    rmdir "$dest.partial"
    echo "$sum" >"$dest/.lanque-tarball"
}

# Builds Qt for Windows from source as ../shared/windows/README.md describes the prebuilt one:
# Debian's qtbase 5.15.8 (its .orig tarball, without Debian's patches) and the Qt WebSockets
# 5.15.8 release tree. Everything is built in <cache>.partial and becomes <cache> only when all
# of it is installed.
_lanque_build_windows_qt() {
    local cache=$1
    local websockets=${LANQUE_QTWEBSOCKETS_SOURCE:-$lanque_source_root/../shared/third-party/qtwebsockets-everywhere-src-5.15.8.tar.xz}
    if [ ! -f "$websockets" ]; then
        _lanque_windows_say "no Qt for Windows: neither the prebuilt tarball" \
            "(LANQUE_WINDOWS_QT, or ../shared/windows/$lanque_windows_qt_name.tar.xz) nor the" \
            "Qt WebSockets 5.15.8 source ($websockets) is there. Get the tarball, or the" \
            "qtwebsockets 5.15.8 source from the Qt archive" \
            "(download.qt.io/archive/qt/5.15/5.15.8/submodules/) and name it in" \
            "LANQUE_QTWEBSOCKETS_SOURCE."
        return 1
    fi
    "$lanque_source_root/tools/install-deps.sh" --windows --qt-source >&2
    local uris
    if ! uris=$(apt-get source --print-uris qtbase-opensource-src 2>&1); then
        _lanque_windows_say "Debian's qtbase source package cannot be fetched" \
            "($(tail -n 1 <<<"$uris")): add a deb-src line for bookworm, e.g." \
            "'deb-src http://deb.debian.org/debian bookworm main' in /etc/apt/sources.list," \
            "run apt-get update, and try again"
        return 1
    fi
    if ! grep -q "qtbase-opensource-src_5\.15\.8" <<<"$uris"; then
        _lanque_windows_say "Debian's qtbase source package here is not 5.15.8; the program is" \
            "built and tested with Qt 5.15.8"
        return 1
    fi

    local work="$cache.partial" log="$cache.log" started=$SECONDS
    _lanque_windows_say "building Qt 5.15.8 for Windows from source into $cache: once, over an" \
        "hour on two cores (log: $log)"
    rm -rf "$cache" "$work"
    mkdir -p "$work/src"
    if ! _lanque_qt_from_source "$work" "$websockets" >"$log" 2>&1; then
        tail -n 30 "$log" >&2
        _lanque_windows_say "the Qt build failed (log: $log); nothing of it is kept"
        rm -rf "$work"
        return 1
    fi
    mv "$work/qt5-mingw" "$cache"
    rm -rf "$work"
    touch "$cache/.lanque-complete"
    _lanque_windows_say "Qt for Windows built in $(((SECONDS - started) / 60)) min"
}

_lanque_qt_from_source() (
    set -euo pipefail
    local work=$1 websockets=$2 jobs=${LANQUE_JOBS:-$(nproc)}
    local prefix="$work/qt5-mingw"
    cd "$work/src"
    apt-get source --download-only qtbase-opensource-src
    tar -xf qtbase-opensource-src_5.15.8*.orig.tar.*
    local qtbase
    qtbase=$(find . -maxdepth 1 -type d -name 'qtbase*5.15.8*' | head -n 1)
    mkdir -p build-qtbase
    # Debian's repack drops src/3rdparty/wintab, iaccessible2 and sqlite, hence the tablet and
    # SQL switches; no OpenSSL as the program speaks plain HTTP and WebSocket.
    (cd build-qtbase && "../$qtbase/configure" -xplatform win32-g++ \
        -device-option CROSS_COMPILE=$lanque_windows_triple- \
        -prefix "$prefix" -opensource -confirm-license -release -shared \
        -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -no-openssl \
        -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -qt-freetype \
        -no-feature-tabletevent -no-feature-sql -no-direct2d)
    make -C build-qtbase -j"$jobs"
    make -C build-qtbase install
    tar -xf "$websockets"
    local ws
    ws=$(find . -maxdepth 1 -type d -name 'qtwebsockets*5.15.8*' | head -n 1)
    # The release tree has no generated include/: an empty .git makes qmake run syncqt.
    mkdir -p "$ws/.git" build-qtwebsockets
    (cd build-qtwebsockets && "$prefix/bin/qmake" "../$ws")
    make -C build-qtwebsockets -j"$jobs"
    make -C build-qtwebsockets install
)

# The portable folder: the program, the Qt DLLs and plugins it loads, the MinGW runtime, all
# stripped. The DLLs are found by following the import tables from the program and the
# plugins; Windows' own DLLs are found nowhere here and stay out.
package_windows() {
    local exe=$1 qt=$2 dest=$3
    rm -rf "$dest"
    mkdir -p "$dest/platforms" "$dest/imageformats" "$dest/styles"
    cp "$exe" "$dest/"
    cp "$qt/plugins/platforms/qwindows.dll" "$dest/platforms/"
    # The tray icon and the windows' default icon are read from the .ico in the bundle.
    cp "$qt/plugins/imageformats/qico.dll" "$dest/imageformats/"
    # QApplication's default style on Windows; without it message boxes and the tray menu
    # fall back to the Windows 95 look.
    cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$dest/styles/"

    local compiler="$lanque_windows_triple-g++-posix"
    local search=("$qt/bin"
                  "$(dirname "$("$compiler" -print-file-name=libstdc++-6.dll)")"
                  "$(dirname "$("$compiler" -print-file-name=libwinpthread-1.dll)")")
    local queue=() file dll dir
    while IFS= read -r -d '' file; do queue+=("$file"); done \
        < <(find "$dest" -name '*.exe' -print0 -o -name '*.dll' -print0)
    while [ ${#queue[@]} -gt 0 ]; do
        file=${queue[0]}
        queue=("${queue[@]:1}")
        while read -r dll; do
            [ -e "$dest/$dll" ] && continue
            for dir in "${search[@]}"; do
                if [ -f "$dir/$dll" ]; then
                    cp "$dir/$dll" "$dest/"
                    queue+=("$dest/$dll")
                    break
                fi
            done
        done < <("$lanque_windows_triple-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
    done
    find "$dest" \( -name '*.exe' -o -name '*.dll' \) -exec \
        "$lanque_windows_triple-strip" --strip-unneeded {} +
}

# A Wine prefix of our own: made once (wineboot, about 30 s and 0.7 GB), with Noto Sans CJK in
# its fonts, which Windows' Chinese UI font names reach through font substitution; without a
# CJK font Wine draws the tray menu's and the windows' Chinese texts as empty boxes.
make_wine_prefix() {
    local prefix=$1
    [ -f "$prefix/.lanque-ready" ] && return 0
    _lanque_windows_say "making a Wine prefix in $prefix"
    rm -rf "$prefix"
    mkdir -p "$prefix"
    local cjk
    cjk=$(fc-match -f '%{file}' 'Noto Sans CJK SC' 2>/dev/null || true)
    if [ ! -f "$cjk" ]; then
        _lanque_windows_say "no Noto Sans CJK font (Debian: fonts-noto-cjk)"
        return 1
    fi
    (
        export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
        # No display: wineboot would otherwise open windows on the caller's.
        unset DISPLAY
        wine wineboot -i >"$prefix.log" 2>&1
        cp "$cjk" "$prefix/drive_c/windows/Fonts/"
        local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
        for name in 'Microsoft YaHei' '微软雅黑' 'SimSun' '宋体'; do
            wine reg add "$key" /v "$name" /d 'Noto Sans CJK SC' /f >>"$prefix.log" 2>&1
        done
        wineserver -w
    ) || { _lanque_windows_say "wineboot failed (log: $prefix.log)"; return 1; }
    touch "$prefix/.lanque-ready"
}
