#!/usr/bin/env bash
# run-in-x11.sh <command> [args...]
#
# Runs one command inside a private, throw-away X session and returns the command's exit code.
# Used for everything that needs real windows: the real-window Qt tests, the screenshots and
# the demo. The session is
#   - an Xvfb server, 1280x800x24 at 96 dpi (override with LANQUE_X11_SCREEN=WxHxD), on a display number
#     the server picks itself (-displayfd), so any number of copies can run side by side;
#   - a private MIT-MAGIC-COOKIE-1 cookie in a temporary XAUTHORITY file, so nothing else on
#     the machine can talk to the server and the caller's own X session is never touched;
#   - trayer as the system-tray host: the command starts only once trayer owns the
#     _NET_SYSTEM_TRAY_S0 selection, so QSystemTrayIcon::isSystemTrayAvailable() is true from
#     the command's first line on.
#   - with LANQUE_X11_RESIZABLE=1, TigerVNC's Xvnc instead of Xvfb: a server whose screens can
#     change while the command runs, as a presenter's desktop does when a game switches the
#     display mode, a laptop leaves its dock or a projector is unplugged. The command gets
#     LANQUE_X11_VNC_SOCKET, the server's VNC socket, and LANQUE_X11_SET_SCREENS, the path of
#     set-screens.py beside this script, which lays out the server's monitors anew through it;
#   - with LANQUE_X11_COMPOSITOR=1, xcompmgr as the compositing manager, which blends every
#     translucent window over what lies beneath it as Windows' desktop always does: without one
#     the X server shows a translucent window's pixels as they are, whatever its alpha;
#   - with LANQUE_X11_WM=openbox, Debian's openbox as the window manager, as every Windows
#     desktop has one: it frames, focuses, activates, minimises and restores windows. The
#     command starts only once the manager has announced itself on the root window; trayer then
#     runs as a dock along the screen's top, which the manager keeps out of the work area.
# The command runs with DISPLAY and XAUTHORITY set to that session and QT_QPA_PLATFORM=xcb.
# DBUS_SESSION_BUS_ADDRESS is dropped: with a StatusNotifier host on the caller's session bus
# Qt would hand the tray icon to it instead of embedding it in our trayer.
#
# The command runs as a background job with a process group of its own, so it gets no input
# from the terminal; it inherits stdout and stderr.
#
# Everything the script starts (the X server, trayer, and the command's process group if the script
# itself is interrupted) is ended on exit, whatever the way out (normal end, error, Ctrl-C,
# SIGTERM from a CTest timeout). Exit codes: the command's own; 125 when the X session cannot
# be set up (missing tool, the X server or trayer failing to start), so a caller can tell "no X" from
# "the test failed".
#
# Environment knobs:
#   LANQUE_X11_SCREEN   screen geometry and depth, default 1280x800x24
#   LANQUE_X11_NO_TRAY  set to 1 to start no tray host (to test life without a tray)
#   LANQUE_X11_WM       openbox to run that window manager; unset or empty for none
#   LANQUE_X11_RESIZABLE set to 1 for a server whose screens change at run time (Xvnc)
#   LANQUE_X11_COMPOSITOR set to 1 to blend translucent windows (xcompmgr)
#   LANQUE_X11_VERBOSE  set to 1 to keep the X server's and trayer's own output on stderr
#
# Example: tests/support/x11/run-in-x11.sh ./build/tests/desktop/tst_overlaywindows

set -u

if [ $# -eq 0 ]; then
    echo "usage: $0 <command> [args...]" >&2
    exit 2
fi

screen="${LANQUE_X11_SCREEN:-1280x800x24}"
want_tray=1
[ "${LANQUE_X11_NO_TRAY:-0}" = 1 ] && want_tray=0
wm="${LANQUE_X11_WM:-}"
case "$wm" in
    "" | openbox) ;;
    *)
        echo "run-in-x11: LANQUE_X11_WM must be openbox or empty, not '$wm'" >&2
        exit 2
        ;;
esac

say() { echo "run-in-x11: $*" >&2; }

resizable=0
[ "${LANQUE_X11_RESIZABLE:-0}" = 1 ] && resizable=1
server=Xvfb
[ "$resizable" = 1 ] && server=Xvnc

for tool in "$server" xauth xprop; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        say "$tool is not installed (Debian: xvfb, tigervnc-standalone-server, xauth, x11-utils)"
        exit 125
    fi
done
if [ "$want_tray" = 1 ] && ! command -v trayer >/dev/null 2>&1; then
    say "trayer is not installed (Debian: trayer)"
    exit 125
fi
want_compositor=0
[ "${LANQUE_X11_COMPOSITOR:-0}" = 1 ] && want_compositor=1
if [ "$want_compositor" = 1 ] && ! command -v xcompmgr >/dev/null 2>&1; then
    say "xcompmgr is not installed (Debian: xcompmgr)"
    exit 125
fi
if { [ "$resizable" = 1 ] || [ "$want_compositor" = 1 ]; } && ! command -v python3 >/dev/null 2>&1; then
    say "python3 is not installed: set-screens.py and the wait for the compositor need it"
    exit 125
fi
if [ -n "$wm" ] && ! command -v "$wm" >/dev/null 2>&1; then
    say "$wm is not installed (Debian: $wm)"
    exit 125
fi

workdir="$(mktemp -d "${TMPDIR:-/tmp}/run-in-x11.XXXXXX")" || exit 125
server_pid=""
wm_pid=""
compositor_pid=""
tray_pid=""
cmd_pid=""

cleanup() {
    # The command first, so it does not see its display vanish under it and print noise.
    if [ -n "$cmd_pid" ] && kill -0 "$cmd_pid" 2>/dev/null; then
        kill -TERM -- "-$cmd_pid" 2>/dev/null || kill -TERM "$cmd_pid" 2>/dev/null
        wait_gone "$cmd_pid"
    fi
    if [ -n "$tray_pid" ]; then
        kill -TERM "$tray_pid" 2>/dev/null
        wait_gone "$tray_pid"
    fi
    if [ -n "$compositor_pid" ]; then
        kill -TERM "$compositor_pid" 2>/dev/null
        wait_gone "$compositor_pid"
    fi
    if [ -n "$wm_pid" ]; then
        kill -TERM "$wm_pid" 2>/dev/null
        wait_gone "$wm_pid"
    fi
    if [ -n "$server_pid" ]; then
        kill -TERM "$server_pid" 2>/dev/null
        wait_gone "$server_pid"
    fi
    rm -rf "$workdir"
}

# Waits up to two seconds for a process to end, then kills it.
wait_gone() {
    local pid=$1 i
    for i in $(seq 20); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

# True once some client owns the X selection named by SELECTION. No stock X tool prints
# selection owners, so ask libX11 directly.
selection_owned() {
    SELECTION="$1" python3 - <<'PY'
import ctypes, ctypes.util, os, sys
x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XGetSelectionOwner.restype = ctypes.c_ulong
x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit(1)
selection = os.environ["SELECTION"].encode()
owner = x11.XGetSelectionOwner(display, x11.XInternAtom(display, selection, 0))
x11.XCloseDisplay(display)
sys.exit(0 if owner else 1)
PY
}

# True once some client owns the _NET_SYSTEM_TRAY_S0 selection of screen 0, which is what
# QSystemTrayIcon::isSystemTrayAvailable() asks. Without python3, fall back to trayer's panel
# being mapped, which trayer does only after its tray has taken the selection.
tray_selection_owned() {
    if command -v python3 >/dev/null 2>&1; then
        selection_owned _NET_SYSTEM_TRAY_S0
    else
        xwininfo -root -tree 2>/dev/null | grep -q '"panel" "trayer"' || return 1
        local panel
        panel="$(xwininfo -root -tree | awk '/"panel" "trayer"/ {print $1; exit}')"
        xwininfo -id "$panel" 2>/dev/null | grep -q 'IsViewable'
    fi
}

# True once a compositing manager has taken the screen's _NET_WM_CM_S0 selection.
compositor_announced() {
    selection_owned _NET_WM_CM_S0
}

# True once a window manager has announced itself: the root window names the manager's
# check window, as EWMH asks of a manager before it handles anything.
wm_announced() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# True once the window manager has taken trayer's 24-pixel strip at the top out of the work area.
workarea_below_tray() {
    xprop -root _NET_WORKAREA 2>/dev/null | grep -q '= [0-9]*, 24, '
}

# Waits up to ten seconds for a check to pass while the server it waits for keeps running;
# gives up with the servers' output and exit code 125 otherwise.
await() {
    local what=$1 pid=$2 check=$3
    local deadline=$((SECONDS + 10))
    until "$check" 2>/dev/null; do
        if ! kill -0 "$pid" 2>/dev/null; then
            say "$what ended before it was ready"
            show_server_log
            exit 125
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            say "$what was not ready within 10 s"
            show_server_log
            exit 125
        fi
        sleep 0.05
    done
}

show_server_log() {
    [ -s "$workdir/server.log" ] && sed 's/^/    /' "$workdir/server.log" >&2
    return 0
}

trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

if [ "${LANQUE_X11_VERBOSE:-0}" = 1 ]; then
    server_log=/dev/stderr
else
    server_log="$workdir/server.log"
fi

# The server reads every cookie of its -auth file whatever display it names, so the cookie can
# be written before the display number is known; the client entry follows once it is.
cookie="$(mcookie 2>/dev/null || od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
server_auth="$workdir/server.xauth"
export XAUTHORITY="$workdir/client.xauth"
touch "$server_auth" "$XAUTHORITY"
xauth -q -f "$server_auth" add :0 . "$cookie" || { say "xauth failed"; exit 125; }

# The server writes the display number to fd 3 once it accepts connections. Xvfb's own default
# of about 100 dpi would make the program scale itself by 1.04: the session is a 100 % display,
# 96 dpi, and a test of a scaled display says so with QT_FONT_DPI.
if [ "$resizable" = 1 ]; then
    # No VNC port on the network and no password: only set-screens.py, through a socket in the
    # session's own folder, talks VNC to it.
    export LANQUE_X11_VNC_SOCKET="$workdir/vnc.sock"
    LANQUE_X11_SET_SCREENS="$(cd "$(dirname "$0")" && pwd)/set-screens.py"
    export LANQUE_X11_SET_SCREENS
    Xvnc -displayfd 3 -geometry "${screen%x*}" -depth "${screen##*x}" -dpi 96 \
        -auth "$server_auth" -nolisten tcp -noreset \
        -SecurityTypes None -rfbport -1 -rfbunixpath "$LANQUE_X11_VNC_SOCKET" \
        3>"$workdir/display" >>"$server_log" 2>&1 &
else
    Xvfb -displayfd 3 -screen 0 "$screen" -dpi 96 -auth "$server_auth" -nolisten tcp -noreset \
        3>"$workdir/display" >>"$server_log" 2>&1 &
fi
server_pid=$!

display_reported() { grep -q . "$workdir/display" 2>/dev/null; }
await "$server" "$server_pid" display_reported
display=":$(head -n1 "$workdir/display" | tr -d '[:space:]')"
xauth -q -f "$XAUTHORITY" add "$display" . "$cookie" || { say "xauth failed"; exit 125; }
export DISPLAY="$display"

if [ "$resizable" = 1 ]; then
    # Xvnc keeps the screen's size in millimetres when its pixels change, so the DPI Qt works
    # out from it would follow every layout (a projector added would make the desktop 150 %).
    # A desktop states its DPI in Xft.dpi, as the presenter's does, and Qt takes that instead.
    xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	96
" || { say "xprop could not set the session's DPI"; exit 125; }
fi

if [ -n "$wm" ]; then
    # Our own settings, and caches in the session's folder: the machine's user may have an
    # openbox configuration of their own, which must not change what the tests meet.
    XDG_CACHE_HOME="$workdir" XDG_CONFIG_HOME="$workdir" \
        openbox --sm-disable --config-file "$(dirname "$0")/openbox-rc.xml" \
        >>"$server_log" 2>&1 &
    wm_pid=$!
    await "$wm" "$wm_pid" wm_announced
fi

if [ "$want_compositor" = 1 ]; then
    # Plain blending: no shadows or fades, which would change what a test reads off the screen.
    xcompmgr >>"$server_log" 2>&1 &
    compositor_pid=$!
    await "xcompmgr" "$compositor_pid" compositor_announced
fi

if [ "$want_tray" = 1 ]; then
    # A fixed strip at the top right keeps embedded icons at a predictable place. Without a
    # window manager the dock type and struts mean nothing; with one, they keep the strip
    # unframed, above the windows and out of the work area, as a taskbar is.
    dock=false
    [ -n "$wm" ] && dock=true
    trayer --edge top --align right --widthtype pixel --width 120 --height 24 \
        --SetDockType "$dock" --SetPartialStrut "$dock" --transparent false --expand false \
        >>"$server_log" 2>&1 &
    tray_pid=$!
    await "trayer" "$tray_pid" tray_selection_owned
    # The program reads the work area once, at start: the strip must be out of it by then.
    [ -n "$wm" ] && await "the work area without the tray's strip" "$wm_pid" workarea_below_tray
fi

unset DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=xcb

# The command gets a process group of its own so that an interrupted run can end all of it.
set -m
"$@" &
cmd_pid=$!
set +m
wait "$cmd_pid"
status=$?
cmd_pid=""
exit "$status"
