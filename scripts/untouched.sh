#!/bin/sh
# Proves that a test run changed nothing outside the build and the
# temporary folders: `untouched.sh start MARK` notes the moment, and
# `untouched.sh check MARK SOURCE BUILD...` lists every file or folder of
# the caller's HOME and XDG folders made or changed since, leaving out the
# source tree and the build folders, and fails when there is one.
set -u
mode=$1
mark=$2
shift 2
case "$mode" in
start)
    : > "$mark"
    exit 0
    ;;
check)
    [ -f "$mark" ] || { echo "untouched.sh: no start mark $mark" >&2; exit 2; }
    prune=""
    for p in "$@"; do
        p=$(readlink -f "$p")
        prune="$prune -path $p -prune -o"
    done
    changed=$(mktemp)
    for top in "$HOME" "${XDG_CONFIG_HOME:-}" "${XDG_DATA_HOME:-}" "${XDG_CACHE_HOME:-}" "${XDG_STATE_HOME:-}"; do
        [ -n "$top" ] && [ -d "$top" ] || continue
        # shellcheck disable=SC2086
        find "$(readlink -f "$top")" -xdev $prune -newer "$mark" -print 2>/dev/null
    done | grep -v -x -F "$(readlink -f "$HOME")" | sort -u > "$changed"
    if [ -s "$changed" ]; then
        echo "The test run changed files outside the build and the temporary folders:" >&2
        cat "$changed" >&2
        rm -f "$changed"
        exit 1
    fi
    rm -f "$changed"
    echo "nothing outside the build and the temporary folders changed"
    exit 0
    ;;
esac
echo "usage: untouched.sh start|check MARK [SOURCE BUILD...]" >&2
exit 2
