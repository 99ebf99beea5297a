#!/usr/bin/env bash
# wine-program.sh <Wine prefix> <program.exe> [args...]
#
# Becomes the Windows program under Wine (exec: its process id, which the X server's windows of
# it carry, is ours), with the environment of wine-environment.sh and nothing on WINEPATH: a
# packaged program finds its DLLs in its own folder or not at all. For tests that run the
# Windows package from the Linux side, as a presenter would start it.
set -u
if [ $# -lt 2 ]; then
    echo "usage: $0 <Wine prefix> <program.exe> [args...]" >&2
    exit 2
fi
prefix=$1
shift
# shellcheck source=wine-environment.sh
. "$(dirname "$0")/wine-environment.sh"
wine_environment "$prefix" || exit
exec wine "$@"
