#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each in turn on a fresh copy of its seed corpus, then
# replays everything the run found once more with leak checking. Fails on any finding and
# leaves it under <build>/fuzz-runs/<fuzzer>/findings/.
#   fuzz/run.sh [seconds per fuzzer, default 60]
# Environment: LANQUE_FUZZ_BUILD_DIR (default build-fuzz), CXX_FUZZ (default clang++-14).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds="${1:-60}"
build="${LANQUE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
compiler="${CXX_FUZZ:-clang++-14}"
# shellcheck source=SCRIPTDIR/../tools/lib/build-tree.sh
. "$root/tools/lib/build-tree.sh"

configure_tree "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
    -DLANQUE_FUZZ=ON -DLANQUE_BENCHMARKS=OFF -DBUILD_TESTING=OFF >/dev/null
build_tree "$build" fuzz_chatmessage fuzz_lookupbody

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
status=0
for target in chatmessage:chat lookupbody:lookup; do
    name="fuzz_${target%%:*}"
    corpus="$root/fuzz/corpus/${target##*:}"
    work="$build/fuzz-runs/$name"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/findings"
    cp "$corpus"/* "$work/corpus/"

    # Fast unwinding does not get through Qt's frames, so leaks are checked in the replay
    # below, where the stacks are whole (as deep as the unwinder goes, for JSON nested deep)
    # and the suppressions can name Qt's functions.
    echo "== $name for ${seconds}s"
    if ! ASAN_OPTIONS="detect_leaks=0:halt_on_error=1" \
        "$build/fuzz/$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
            -dict="$root/fuzz/${target%%:*}.dict" -artifact_prefix="$work/findings/" \
            -print_final_stats=1 "$work/corpus" >"$work/fuzz.log" 2>&1; then
        tail -n 60 "$work/fuzz.log"
        status=1
    fi
    grep -E '^(stat::number_of_executed_units|stat::new_units_added|Done )' "$work/fuzz.log" || true

    echo "== $name: leak check of $(ls "$work/corpus" | wc -l) inputs"
    if ! ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=255:halt_on_error=1" \
        LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0" \
        "$build/fuzz/$name" -runs=0 -artifact_prefix="$work/findings/" "$work/corpus" \
            >"$work/leaks.log" 2>&1; then
        tail -n 60 "$work/leaks.log"
        status=1
    fi

    if [ -n "$(ls -A "$work/findings")" ]; then
        echo "$name found something: $work/findings/"
        ls -l "$work/findings"
        status=1
    fi
done
exit $status
