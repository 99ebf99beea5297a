# shellcheck shell=bash
# Sourced by the scripts that start the platform simulator and then the program against it
# (tools/run.sh, tools/demo.sh): the program's first lookup must find the platform there.
#
#   wait_for_simulator <pid> <output file> [seconds]
#
# Waits until the simulator of that process id, whose standard output goes to the file, prints
# its ready line ("LanqueSimulator listening web=127.0.0.1:<port> chat=127.0.0.1:<port>"), for
# at most that many seconds (default 10). Prints the line and succeeds; the status is 1 when the
# simulator ended first (its output says why, or it only printed its help) and 2 when it is
# still silent at the end.
wait_for_simulator() {
    local pid=$1 output=$2 seconds=${3:-10} ready _
    for _ in $(seq $((seconds * 10))); do
        ready=$(grep -m1 '^LanqueSimulator listening ' "$output" 2>/dev/null || true)
        if [ -n "$ready" ]; then
            echo "$ready"
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 2
}
