# shellcheck shell=bash
# Sourced by tools/test.sh and tools/test-sanitizers.sh.
#
#   run_suite <build dir> [label regex to leave out]
#
# Runs a built tree's tests. Only the tests labelled x11, which drive a real X server, get a
# second try: a loaded Xvfb now and then loses a race that has nothing to do with our code.
# Every other test (unit, network, widget, hostile input) fails the run the first time it
# fails. Both groups always run; the status is non-zero when either failed. Extra ctest
# options and the environment (ASAN_OPTIONS and the like) come from the caller.
#
# The chaos test draws its faults and the presenter's doings from a seed. One seed is drawn
# for the whole run (or taken from LANQUE_CHAOS_SEED) and printed, so that the second try of a
# real-window test runs the faults it failed on again, not new ones that may pass.
run_suite() {
    local dir=$1
    local leave_out=${2:-}
    local jobs="${LANQUE_JOBS:-$(nproc)}"
    local status=0
    local chaos_seed=${LANQUE_CHAOS_SEED:-$(( (RANDOM * 32768 + RANDOM) % 1000000 ))}
    echo "run_suite: chaos seed $chaos_seed (LANQUE_CHAOS_SEED=$chaos_seed runs it again)"
    local once=(-LE "x11${leave_out:+|$leave_out}")
    local x11=(-L x11 --repeat until-pass:2)
    [ -z "$leave_out" ] || x11+=(-LE "$leave_out")
    (cd "$dir" && LANQUE_CHAOS_SEED=$chaos_seed ctest --output-on-failure -j"$jobs" "${once[@]}") || status=1
    (cd "$dir" && LANQUE_CHAOS_SEED=$chaos_seed ctest --output-on-failure -j"$jobs" "${x11[@]}") || status=1
    return $status
}
