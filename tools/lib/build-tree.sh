# shellcheck shell=bash
# Sourced by every script that configures and builds a tree of this project (tools/test.sh,
# tools/run.sh, tools/test-sanitizers.sh, fuzz/run.sh, bench/run), so they all treat an
# existing tree the same way.
#
#   configure_and_build <dir> [cmake options...] -- [targets...]
#   configure_tree <dir> [cmake options...]
#   build_tree <dir> [targets...]
#
# Configures <dir> from the source root with the options and builds the targets (everything
# when none are given) with LANQUE_JOBS parallel jobs (default: the number of cores).
# A fresh tree gets Ninja when it is installed. CMake cannot switch an existing tree to another
# generator, so a tree keeps the one it was made with; when that one cannot run here (its tool
# is gone) or the tree was made from another checkout, its cache is dropped and the tree is
# configured afresh, with Ninja where there is one. Only CMake's own files go; build outputs
# are overwritten as the new build gets to them.

lanque_source_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# The generator a tree's cache names can run on this machine.
_lanque_generator_runs() {
    case "$1" in
        Ninja|"Ninja Multi-Config") command -v ninja >/dev/null 2>&1 ;;
        "Unix Makefiles") command -v make >/dev/null 2>&1 ;;
        *) return 0 ;;
    esac
}

configure_tree() {
    local dir=$1
    shift
    local cache="$dir/CMakeCache.txt"
    if [ -f "$cache" ]; then
        local home generator
        home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
        generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$cache")
        if [ "$home" != "$lanque_source_root" ]; then
            echo "build: $dir was configured from ${home:-another source tree}; configuring it afresh" >&2
            rm -rf "$cache" "$dir/CMakeFiles"
        elif ! _lanque_generator_runs "$generator"; then
            echo "build: $dir was made with $generator, which is not installed; configuring it afresh" >&2
            rm -rf "$cache" "$dir/CMakeFiles"
        fi
    fi
    local generator_option=()
    if [ ! -f "$cache" ] && command -v ninja >/dev/null 2>&1; then
        generator_option=(-G Ninja)
    fi
    cmake -S "$lanque_source_root" -B "$dir" "${generator_option[@]}" "$@"
}

build_tree() {
    local dir=$1
    shift
    local target_option=()
    [ $# -eq 0 ] || target_option=(--target "$@")
    cmake --build "$dir" -j"${LANQUE_JOBS:-$(nproc)}" "${target_option[@]}"
}

configure_and_build() {
    local dir=$1
    shift
    local options=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        options+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift
    configure_tree "$dir" "${options[@]}" && build_tree "$dir" "$@"
}

# "-DLANQUE_WEB_HOST=..." when the caller sets LANQUE_WEB_HOST: the scripts whose builds run the
# simulator pass it on, so two checkouts can test side by side, each on a port of its own.
# Without it a tree keeps the host it has (a fresh one gets the project's default).
# shellcheck disable=SC2034  # used by the scripts that source this file
lanque_web_host_options=()
if [ -n "${LANQUE_WEB_HOST:-}" ]; then
    lanque_web_host_options=("-DLANQUE_WEB_HOST=$LANQUE_WEB_HOST")
fi
