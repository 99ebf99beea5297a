# shellcheck shell=bash
# Sourced by run-in-wine.sh and wine-program.sh.
#
#   wine_environment <Wine prefix> [DLL folders, colon-separated]
#
# Exports what a Windows program of ours needs under Wine:
#   - Wine gives a Windows program none of the caller's QT_* variables, but imports WINEQT_*
#     as QT_*: every QT_* variable (QT_QPA_PLATFORM=offscreen, the scale settings, the logging
#     rules) is passed on renamed. The xcb platform an X session names is a Linux one and is
#     dropped.
#   - Without a console Qt writes its messages, and Qt Test its results, to the debugger
#     channel: QT_FORCE_STDERR_LOGGING=1 brings them to standard error.
#   - The DLL folders go into WINEPATH, where Windows looks for DLLs after the program's own.
# Returns 125 (and says why) when there is no Wine or no prefix.
wine_environment() {
    local prefix=$1 dll_dirs=${2:-}
    if ! command -v wine >/dev/null 2>&1; then
        echo "wine: not installed (Debian: wine, wine64)" >&2
        return 125
    fi
    if [ ! -f "$prefix/system.reg" ]; then
        echo "wine: no Wine prefix at $prefix (tools/windows.sh --test makes it)" >&2
        return 125
    fi
    export WINEPREFIX=$prefix
    export WINEDEBUG=${WINEDEBUG:--all}
    # Wine would offer to install Mono and Gecko, which nothing of ours uses.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    local wine_path="" dir dirs
    IFS=: read -r -a dirs <<<"$dll_dirs"
    for dir in "${dirs[@]}"; do
        wine_path="${wine_path:+$wine_path;}$(windows_path "$dir")"
    done
    [ -z "$wine_path" ] || export WINEPATH="$wine_path${WINEPATH:+;$WINEPATH}"

    [ "${QT_QPA_PLATFORM:-}" = xcb ] && unset QT_QPA_PLATFORM
    export QT_FORCE_STDERR_LOGGING=1
    local name
    while IFS='=' read -r name _; do
        case "$name" in
            QT_*) export "WINE$name=${!name}" ;;
        esac
    done < <(env)
    return 0
}

# A Linux path as Windows programs under Wine see it: on drive Z:, which is the root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
