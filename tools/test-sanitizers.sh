#!/usr/bin/env bash
# Runs the whole test suite again built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan), then each fuzzer for a minute (build-fuzz). Any report fails the run. Called by
# tools/test.sh after the normal suite; runs on its own as well.
# Environment: LANQUE_ASAN_BUILD_DIR, LANQUE_WEB_HOST, LANQUE_JOBS (see tools/test.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${LANQUE_ASAN_BUILD_DIR:-$root/build-asan}"
# shellcheck source=SCRIPTDIR/lib/build-tree.sh
. "$root/tools/lib/build-tree.sh"
# shellcheck source=SCRIPTDIR/lib/run-suite.sh
. "$root/tools/lib/run-suite.sh"

echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
configure_and_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANQUE_SANITIZE=ON \
    -DLANQUE_BENCHMARKS=OFF "${lanque_web_host_options[@]}"

# Every process a test starts (the simulator, the program itself) inherits these.
asan="halt_on_error=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
# The normal pass soaks 20,000 messages; a quarter of them is plenty to catch memory errors.
export LANQUE_SOAK_MESSAGES="${LANQUE_SOAK_MESSAGES:-5000}"

# Qt is built without frame pointers, so only the slow unwinder records whole allocation
# stacks, and only whole stacks let the suppressions name the Qt functions that leak rather
# than whole libraries. It costs a stack walk per allocation: too much for the hostile-input
# tests, whose 16 MB payloads make millions of them. Those run with the fast unwinder and
# without leak checking; the fuzzers' replay below checks the decoder's leaks instead.
status=0
echo "== the suite, with leak checking"
ASAN_OPTIONS="$asan:detect_leaks=1:fast_unwind_on_malloc=0" run_suite "$build" hostile || status=1
echo "== hostile input"
(cd "$build" && ASAN_OPTIONS="$asan:detect_leaks=0" \
    ctest --output-on-failure -j"${LANQUE_JOBS:-$(nproc)}" -L hostile) || status=1

echo "== fuzzers"
"$root/fuzz/run.sh" 60 || status=1
exit $status
