#!/usr/bin/env bash
# ctest-in-wine.sh <Wine prefix> <Windows build tree>
#
# Runs the Windows build's tests (each under Wine through CTest's emulator, run-in-wine.sh) with
# one wineserver kept up for the whole run, so the tests do not each pay for Wine's start-up,
# and ends every process left in the prefix afterwards. Meant to run inside
# tests/support/x11/run-in-x11.sh, whose X session Wine draws on. The retries are the Linux
# suite's (tools/lib/run-suite.sh).
set -u
if [ $# -ne 2 ]; then
    echo "usage: $0 <Wine prefix> <Windows build tree>" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../../tools/lib/run-suite.sh
. "$here/../../../tools/lib/run-suite.sh"

export WINEPREFIX=$1
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# The persistent server's own output would hold CTest's pipe open (see run-in-wine.sh).
wineserver -p >/dev/null 2>&1 </dev/null
trap 'wineserver -k >/dev/null 2>&1' EXIT
run_suite "$2"
