#!/usr/bin/env bash
# Runs the whole test suite again built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan), then each fuzzer for a minute (build-fuzz). Any report fails the run. Called by
# tools/test.sh after the normal suite; runs on its own as well.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${LANQUE_ASAN_BUILD_DIR:-$root/build-asan}"
jobs=$(nproc)

echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DLANQUE_SANITIZE=ON -DLANQUE_BENCHMARKS=OFF
cmake --build "$build" -j"$jobs"

# Every process a test starts (the simulator, the program itself) inherits these.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
(cd "$build" && ctest --output-on-failure -j"$jobs")

echo "== fuzzers"
"$root/fuzz/run.sh" 60
