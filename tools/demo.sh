#!/usr/bin/env bash
# tools/demo.sh <build dir> [simulator]
#
# A short demo that needs no display: in a private X session with a tray host
# (tests/support/x11/run-in-x11.sh) it starts the local platform simulator and LanqueSprite,
# types a room number into the connect window, lets the room chat for a few seconds and
# writes screenshots of the whole screen to a new folder, whose path it prints at the end.
#
# The simulator is the LanqueSimulator of the build dir unless a path is given. LanqueSprite
# looks the chat server up on the web host fixed at build time (LANQUE_WEB_HOST), so the
# simulator's web server listens on that host's port; that host must be this machine.
#
# Environment: LANQUE_DEMO_ROOM (room number, default 52013), LANQUE_DEMO_SECONDS (seconds of
# chat before the last picture, default 6), LANQUE_DEMO_OUT (folder to write, default a new
# one under the build dir).
#
# No compositing manager runs in that session, so the overlay's translucent background shows
# as solid black in these pictures; docs/images (tools/screenshots.sh) shows it as the
# presenter sees it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=SCRIPTDIR/lib/build-tree.sh
. "$root/tools/lib/build-tree.sh"
# shellcheck source=SCRIPTDIR/lib/simulator.sh
. "$root/tools/lib/simulator.sh"

if [ "${1:-}" = "--inside-x11" ]; then
    shift
    inside=1
else
    inside=0
fi

if [ "$inside" = 0 ]; then
    if [ $# -lt 1 ] || [ $# -gt 2 ]; then
        echo "usage: $0 <build dir> [simulator]" >&2
        exit 2
    fi
    build="$(cd "$1" && pwd)"
    if [ ! -f "$build/CMakeCache.txt" ]; then
        echo "$build is not a configured build dir (cmake -S $root -B $build -G Ninja)" >&2
        exit 2
    fi
    # CMake took the build's web host apart when it configured the tree.
    cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
    web_host_name="$(cache_value LANQUE_WEB_HOST_NAME)"
    web_port="$(cache_value LANQUE_WEB_PORT)"
    if [ -z "$web_port" ]; then
        echo "$build was configured by an older checkout: configure it again (cmake -S $root -B $build)" >&2
        exit 2
    fi
    case "$web_host_name" in
        127.0.0.1|localhost) ;;
        *)
            echo "this build looks the chat server up on $(cache_value LANQUE_WEB_HOST), not on this machine:" >&2
            echo "configure a build with -DLANQUE_WEB_HOST=127.0.0.1:47800 for the demo" >&2
            exit 2
            ;;
    esac

    sprite="$build/LanqueSprite"
    simulator="${2:-$build/tools/simulator/LanqueSimulator}"
    targets=()
    [ -x "$sprite" ] || targets+=(LanqueSprite)
    [ $# -eq 2 ] || [ -x "$simulator" ] || targets+=(LanqueSimulator)
    if [ ${#targets[@]} -gt 0 ]; then
        LANQUE_JOBS="${LANQUE_JOBS:-2}" build_tree "$build" "${targets[@]}"
    fi
    for program in "$sprite" "$simulator"; do
        if [ ! -x "$program" ]; then
            echo "no program $program" >&2
            exit 2
        fi
    done

    out="${LANQUE_DEMO_OUT:-$build/demo-$(date +%Y%m%d-%H%M%S)}"
    mkdir -p "$out"
    out="$(cd "$out" && pwd)"
    status=0
    "$root/tests/support/x11/run-in-x11.sh" \
        "$0" --inside-x11 "$sprite" "$simulator" "$web_port" "$out" || status=$?
    echo
    echo "Demo pictures and logs in: $out"
    ls -1 "$out" | sed 's/^/  /'
    exit "$status"
fi

# From here on: inside the X session.
sprite="$1"
simulator="$2"
web_port="$3"
out="$4"
room="${LANQUE_DEMO_ROOM:-52013}"
seconds="${LANQUE_DEMO_SECONDS:-6}"

for tool in xdotool xwininfo import; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "demo: $tool is not installed (Debian: xdotool, x11-utils, imagemagick)" >&2
        exit 2
    fi
done

sim_pid=""
sprite_pid=""
stop() {
    for pid in $sprite_pid $sim_pid; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in $sprite_pid $sim_pid; do
        wait "$pid" 2>/dev/null || true
    done
}
trap stop EXIT

step() { echo "demo: $*"; }
fail() {
    echo "demo: $*" >&2
    shot "failure" || true
    exit 1
}

shot_number=0
shot() {
    shot_number=$((shot_number + 1))
    local file
    file="$out/$(printf '%02d' "$shot_number")-$1.png"
    import -window root "$file"
    step "wrote $(basename "$file")"
}

# Polls a command until it succeeds, for at most the given number of seconds.
wait_until() {
    local seconds=$1 i
    shift
    for i in $(seq $((seconds * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# The process's viewable top-level windows, one "id width height" a line.
viewable_windows() {
    local id info
    for id in $(xdotool search --onlyvisible --pid "$1" . 2>/dev/null); do
        info="$(xwininfo -id "$id" 2>/dev/null)" || continue
        grep -q 'IsViewable' <<<"$info" || continue
        echo "$id $(sed -n 's/^ *Width: //p' <<<"$info") $(sed -n 's/^ *Height: //p' <<<"$info")"
    done
}

# The connect window is 512 x 380, the overlay 284 x 506.
window_of_size() {
    viewable_windows "$1" | awk -v w="$2" -v h="$3" '$2 == w && $3 == h { print $1; exit }'
}
has_window_of_size() { [ -n "$(window_of_size "$@")" ]; }
sprite_running() { kill -0 "$sprite_pid" 2>/dev/null; }

# The web port is fixed by the build, so another demo or an end-to-end test may hold it for a
# while: wait for it rather than fail at once.
step "starting the simulator (web port $web_port)"
for attempt in $(seq 30); do
    "$simulator" --web-port "$web_port" --chat-port 0 --rate 3 >"$out/simulator.log" 2>&1 &
    sim_pid=$!
    wait_for_simulator "$sim_pid" "$out/simulator.log" 10 >/dev/null && break
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
    if ! grep -q 'already in use' "$out/simulator.log" || [ "$attempt" = 30 ]; then
        sed 's/^/  /' "$out/simulator.log" >&2
        fail "the simulator did not start listening"
    fi
    [ "$attempt" = 1 ] && step "port $web_port is in use by another program; waiting for it"
    sleep 2
done
step "$(grep -m1 '^LanqueSimulator listening' "$out/simulator.log")"

step "starting LanqueSprite"
"$sprite" >"$out/sprite.log" 2>&1 &
sprite_pid=$!
wait_until 15 has_window_of_size "$sprite_pid" 512 380 || fail "no connect window appeared"
connect_window="$(window_of_size "$sprite_pid" 512 380)"
sleep 1
shot "connect-window"

step "typing room $room and Enter"
# No window manager runs to hand out focus: give it to the connect window ourselves, then
# click into the room-number field (135, 180, 151 x 31 in the window).
xdotool windowfocus --sync "$connect_window"
xdotool mousemove --window "$connect_window" 210 195 click 1
xdotool type --delay 60 "$room"
sleep 0.3
shot "room-number-typed"
xdotool key Return

wait_until 15 has_window_of_size "$sprite_pid" 284 506 || {
    sprite_running || fail "LanqueSprite ended: $(tail -n 5 "$out/sprite.log")"
    fail "the chat overlay did not appear after the join"
}
step "joined: the overlay is up"
sleep 1
shot "joined"

half=$(((seconds + 1) / 2))
sleep "$half"
shot "chat"
sleep $((seconds - half))
shot "more-chat"

sprite_running || fail "LanqueSprite ended during the chat"
step "$(grep -c 'Message received' "$out/sprite.log" || true) messages received"
