#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need, when any is missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qtbase5-dev libqt5websockets5-dev
    xvfb xauth trayer xdotool x11-utils openbox imagemagick
    tigervnc-standalone-server xcompmgr python3
    fonts-noto-cjk
    binutils-mingw-w64-x86-64
    clang-14 libclang-rt-14-dev
    valgrind
)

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
