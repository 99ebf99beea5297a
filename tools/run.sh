#!/usr/bin/env bash
# Builds the program and the local platform simulator, then runs both: the presenter types any
# room number into the connect window and sees the simulated room's chat.
# Without a display it runs a short demo under Xvfb instead and prints where the screenshots are.
#   tools/run.sh [extra simulator options, e.g. --rate 20 or --join-reject]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${LANQUE_BUILD_DIR:-$root/build}"

"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target LanqueSprite LanqueSimulator

if [ -z "${DISPLAY:-}" ]; then
    echo "No display: running the demo under Xvfb."
    exec "$root/tools/demo.sh" "$build"
fi

"$build/tools/simulator/LanqueSimulator" "$@" &
simulator=$!
trap 'kill $simulator 2>/dev/null || true' EXIT
sleep 0.5
"$build/LanqueSprite"
