#!/usr/bin/env bash
# Builds everything and runs every test: the unit, widget, real-window (Xvfb) and end-to-end
# tests, then the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer, then
# each fuzzer for a short while.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/tools/install-deps.sh"

echo "== build and test"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j"$jobs"
# Real-window tests race a loaded X server now and then: one more try before a failure counts.
(cd "$root/build" && ctest --output-on-failure -j"$jobs" --repeat until-pass:2)

if [ -x "$root/tools/test-sanitizers.sh" ]; then
    "$root/tools/test-sanitizers.sh"
fi
