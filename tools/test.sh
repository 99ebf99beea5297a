#!/usr/bin/env bash
# Builds everything and runs every test, in three stages: the unit, widget, real-window (Xvfb)
# and end-to-end tests; the Windows build's tests under Wine (tools/windows.sh --test); the
# whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzzer for
# a short while. Every stage runs whatever the ones before it found, so a Linux failure does not
# hide the Windows or sanitizer results; the run ends with each stage's result and time and
# fails if any stage failed.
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

started=$SECONDS
# Ctrl-C ends the whole run, not only the stage it falls in.
trap 'echo "test.sh: interrupted" >&2; exit 130' INT TERM

# Without the packages no stage can run.
"$root/tools/install-deps.sh"

# The stages, run through stage() below.
# shellcheck disable=SC2317
linux_stage() {
    configure_and_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lanque_web_host_options[@]}"
    run_suite "$build"
}

# The Windows build, its package and its tests under Wine, with the prebuilt Qt for Windows
# beside the checkout (or one built before); building Qt from source takes an hour and is left
# to tools/windows.sh when asked.
# shellcheck disable=SC2317
windows_stage() {
    LANQUE_BUILD_DIR="$build" "$root/tools/windows.sh" --test
}

stage_names=()
stage_results=()
stage_seconds=()

# stage <name> <command...>: runs the command in a subshell of its own with errexit on (a
# function called in an `if` or `||` would run with errexit off and go on past a failed build).
stage() {
    local name=$1
    shift
    local from=$SECONDS status
    echo "== $name"
    set +e
    (
        set -e
        "$@"
    )
    status=$?
    set -e
    stage_names+=("$name")
    stage_seconds+=($((SECONDS - from)))
    if [ "$status" -eq 0 ]; then
        stage_results+=(passed)
    else
        stage_results+=("FAILED (exit $status)")
    fi
}

# skip_stage <name> <reason> <what to do about it>
skip_stage() {
    echo "== $1: skipped, $2; $3"
    stage_names+=("$1")
    stage_seconds+=(0)
    stage_results+=("skipped: $2")
}

duration() {
    printf '%d min %02d s' $(($1 / 60)) $(($1 % 60))
}

stage "Linux: build and test" linux_stage
if windows_qt_at_hand; then
    stage "Windows: cross-build and test under Wine" windows_stage
else
    skip_stage "Windows: cross-build and test under Wine" "no Qt for Windows at hand" \
        "../shared/windows/$lanque_windows_qt_name.tar.xz or LANQUE_WINDOWS_QT gives one, and tools/windows.sh --test builds one from source and runs the tests"
fi
stage "Sanitizers: the suite under ASan and UBSan, the fuzzers" "$root/tools/test-sanitizers.sh"

failed=0
echo
echo "== results"
for i in "${!stage_names[@]}"; do
    printf '%-56s %-12s %s\n' "${stage_names[$i]}" "$(duration "${stage_seconds[$i]}")" "${stage_results[$i]}"
    case "${stage_results[$i]}" in FAILED*) failed=1 ;; esac
done
printf '%-56s %-12s %s\n' "all" "$(duration $((SECONDS - started)))" "$([ "$failed" -eq 0 ] && echo passed || echo FAILED)"
exit "$failed"
