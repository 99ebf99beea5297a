#!/usr/bin/env bash
# tools/screenshots.sh <build dir> [output dir]
#
# Renders the pictures of docs/images/ (or of the given output dir): the connect window, the
# chat overlay at a low and a high background alpha, the welcome balloon and the tray menu, on a
# 100 % display and again, in the folder 150/, on a 1920x1080 display at 150 %.
# Builds the lanque_screenshots target in the build dir (as every script builds, through
# tools/lib/build-tree.sh), then runs it in a private X session with a tray host
# (tests/support/x11/run-in-x11.sh), so it works without a display.
# Needs Xvfb, xauth, trayer and the CJK fonts (tools/install-deps.sh installs them).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=SCRIPTDIR/lib/build-tree.sh
. "$root/tools/lib/build-tree.sh"
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 <build dir> [output dir]" >&2
    exit 2
fi
build="$1"
out="${2:-$root/docs/images}"

if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "$build is not a configured build dir (cmake -S $root -B $build -G Ninja)" >&2
    exit 2
fi
LANQUE_JOBS="${LANQUE_JOBS:-2}" build_tree "$build" lanque_screenshots
program="$build/tools/screenshots/lanque_screenshots"
if [ ! -x "$program" ]; then
    echo "no $program after the build" >&2
    exit 1
fi

mkdir -p "$out"
# The pictures show one fixed evening in the room whatever the machine's zone and language.
TZ=UTC LANG=C.UTF-8 "$root/tests/support/x11/run-in-x11.sh" "$program" "$out"
# Fonts at 144 dpi are what a 150 % Windows display gives them; the program scales with them.
TZ=UTC LANG=C.UTF-8 QT_FONT_DPI=144 LANQUE_X11_SCREEN=1920x1080x24 \
    "$root/tests/support/x11/run-in-x11.sh" "$program" "$out/150"
