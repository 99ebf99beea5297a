#!/usr/bin/env bash
# Builds the program and the local platform simulator, then runs both: the presenter types any
# room number into the connect window and sees the simulated room's chat.
# Without a display it runs a short demo under Xvfb instead and prints where the screenshots are.
#   tools/run.sh [extra simulator options, e.g. --rate 20 or --join-reject]
# Environment: LANQUE_BUILD_DIR (default build), LANQUE_WEB_HOST (the build's web host; the
# simulator listens on its port), LANQUE_JOBS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${LANQUE_BUILD_DIR:-$root/build}"
# shellcheck source=SCRIPTDIR/lib/build-tree.sh
. "$root/tools/lib/build-tree.sh"
# shellcheck source=SCRIPTDIR/lib/simulator.sh
. "$root/tools/lib/simulator.sh"

"$root/tools/install-deps.sh"
configure_tree "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lanque_web_host_options[@]}" >/dev/null
build_tree "$build" LanqueSprite LanqueSimulator

if [ -z "${DISPLAY:-}" ]; then
    echo "No display: running the demo under Xvfb."
    exec "$root/tools/demo.sh" "$build"
fi

# The simulator says on standard output when both its servers listen; the program starts only
# then, so its first lookup finds the platform there.
work=$(mktemp -d)
simulator=""
cleanup() {
    [ -z "$simulator" ] || kill "$simulator" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
"$build/tools/simulator/LanqueSimulator" "$@" >"$work/stdout" &
simulator=$!

status=0
ready=$(wait_for_simulator "$simulator" "$work/stdout" 10) || status=$?
if [ "$status" -eq 2 ]; then
    echo "run.sh: the platform simulator did not get ready within 10 s; not starting the program." >&2
    exit 1
fi
if [ "$status" -ne 0 ]; then
    code=0
    wait "$simulator" || code=$?
    simulator=""
    cat "$work/stdout"
    # Asked for its help, it prints it and ends well: nothing to run the program against.
    [ "$code" -eq 0 ] && exit 0
    echo "run.sh: the platform simulator could not start (exit $code, its message is above; a port" >&2
    echo "run.sh: already in use means another copy runs). Not starting the program against nothing." >&2
    exit 1
fi
echo "$ready"
"$build/LanqueSprite"
