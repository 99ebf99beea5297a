#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need, when any is missing.
# With --windows, also those of the Windows cross-build and its tests under Wine
# (tools/windows.sh); with --qt-source, those of building Qt for Windows from source.
set -euo pipefail

packages=(
    cmake ninja-build g++
    qtbase5-dev libqt5websockets5-dev
    xvfb xauth trayer xdotool x11-utils openbox imagemagick
    tigervnc-standalone-server xcompmgr python3
    fonts-noto-cjk
    binutils-mingw-w64-x86-64
    clang-14 libclang-rt-14-dev
)
for option in "$@"; do
    case "$option" in
        # The posix-thread variant of MinGW-w64, as the prebuilt Qt for Windows was made with
        # it; wine64 is the 64-bit loader that runs the .exe; zip packs the portable folder.
        --windows) packages+=(g++-mingw-w64-x86-64-posix wine wine64 zip) ;;
        # Building that Qt from Debian's source package.
        --qt-source) packages+=(dpkg-dev make perl python3 xz-utils) ;;
        *)
            echo "usage: $0 [--windows] [--qt-source]" >&2
            exit 2
            ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# A fresh Debian machine often runs its own apt at boot (unattended upgrades, the first index
# update): wait up to ten minutes for its lock rather than fail at once.
apt_options=(-o DPkg::Lock::Timeout=600)
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" install -y -q --no-install-recommends "${missing[@]}"
