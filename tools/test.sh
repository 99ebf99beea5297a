#!/usr/bin/env bash
# Builds everything and runs every test: the unit, widget, real-window (Xvfb) and end-to-end
# tests, then the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer, then
# each fuzzer for a short while.
#
# Environment: LANQUE_BUILD_DIR (default build), LANQUE_ASAN_BUILD_DIR (build-asan),
# LANQUE_FUZZ_BUILD_DIR (build-fuzz), LANQUE_WEB_HOST (the build's web host, e.g.
# 127.0.0.1:47930, so the end-to-end tests of two checkouts do not share a port), LANQUE_JOBS
# (default: the number of cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${LANQUE_BUILD_DIR:-$root/build}"
# shellcheck source=SCRIPTDIR/lib/build-tree.sh
. "$root/tools/lib/build-tree.sh"
# shellcheck source=SCRIPTDIR/lib/run-suite.sh
. "$root/tools/lib/run-suite.sh"

"$root/tools/install-deps.sh"

echo "== build and test"
configure_and_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lanque_web_host_options[@]}"
run_suite "$build"

"$root/tools/test-sanitizers.sh"
