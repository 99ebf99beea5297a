#!/usr/bin/env bash
# run-in-wine.sh <Wine prefix> <Qt folder> <runtime DLL folders, colon-separated> <program.exe> [args...]
#
# CTest's emulator for the Windows build (CMAKE_CROSSCOMPILING_EMULATOR): runs one Windows test
# program under Wine (with the environment of wine-environment.sh) and returns its exit code.
#   - The Qt DLLs and the MinGW runtime are found through WINEPATH, the plugins through
#     QT_PLUGIN_PATH, as a test program does not sit in a package's folder.
#   - The helper processes Wine starts on demand (services, the desktop's explorer) inherit the
#     caller's output and hold it open long after the test has ended; CTest, reading through a
#     pipe, would then wait for its time-out. The output goes to a file, copied out at the end.
# Exit codes: the program's own; 125 when there is no Wine or no prefix.
set -u

if [ $# -lt 4 ]; then
    echo "usage: $0 <Wine prefix> <Qt folder> <runtime DLL folders> <program.exe> [args...]" >&2
    exit 2
fi
prefix=$1
qt=$2
dll_dirs=$3
shift 3
# shellcheck source=wine-environment.sh
. "$(dirname "$0")/wine-environment.sh"

QT_PLUGIN_PATH=$(windows_path "$qt/plugins")
export QT_PLUGIN_PATH
wine_environment "$prefix" "$qt/bin:$dll_dirs" || exit

output=$(mktemp)
trap 'rm -f "$output"' EXIT
# CTest's time-out ends this script; the program goes with it.
trap 'kill "$pid" 2>/dev/null; cat "$output"; exit 143' TERM INT
wine "$@" >"$output" 2>&1 </dev/null &
pid=$!
wait "$pid"
status=$?
cat "$output"
exit "$status"
