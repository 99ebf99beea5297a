#!/usr/bin/env bash
# Builds everything and runs every test: the unit, widget, real-window (Xvfb) and end-to-end
# tests, the Windows build's tests under Wine (tools/windows.sh --test), then the whole suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzzer for a short
# while.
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
# shellcheck source=SCRIPTDIR/lib/windows.sh
. "$root/tools/lib/windows.sh"

"$root/tools/install-deps.sh"

echo "== build and test"
configure_and_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lanque_web_host_options[@]}"
run_suite "$build"

# The Windows build, its package and its tests under Wine, with the prebuilt Qt for Windows
# beside the checkout (or one built before); building Qt from source takes an hour and is left
# to tools/windows.sh when asked.
if windows_qt_at_hand; then
    LANQUE_BUILD_DIR="$build" "$root/tools/windows.sh" --test
else
    echo "== Windows build skipped: no Qt for Windows at hand (../shared/windows/$lanque_windows_qt_name.tar.xz," \
         "LANQUE_WINDOWS_QT); tools/windows.sh --test builds one from source and runs the tests"
fi

"$root/tools/test-sanitizers.sh"
