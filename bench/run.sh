#!/bin/sh
# Runs every benchmark of a build: each executable in BUILD/bench/ (but the
# yardstick programs the scripts use) and each script bench/*.sh of the
# source tree, the programs on the offscreen platform. Each says "ok" or
# "MISS" for each of its targets and exits non-zero on a miss; the summary
# at the end lists the misses, and this script exits 1 when there was one.
# Each runs with HOME and every XDG folder of its own (scripts/isolated.sh).
# Usage: sh bench/run.sh BUILD
BUILD=${1:-build}
export QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled:
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=""
found=0
for exe in "$BUILD"/bench/*; do
    [ -f "$exe" ] && [ -x "$exe" ] || continue
    case "$(basename "$exe")" in minimal_window|minimal_window_ja|pixelprobe|echo_window) continue ;; esac
    found=1
    echo "== $(basename "$exe")"
    sh "$(dirname "$0")/../scripts/isolated.sh" "$exe" > "$log.one" 2>&1
    rc=$?
    grep -v "XDG_RUNTIME_DIR not set" "$log.one" | tee -a "$log"
    [ $rc -ne 0 ] && failed="$failed $(basename "$exe")"
done
for script in "$(dirname "$0")"/*.sh; do
    [ "$(basename "$script")" = run.sh ] && continue
    echo "== $(basename "$script")"
    sh "$(dirname "$0")/../scripts/isolated.sh" sh "$script" "$BUILD" > "$log.one" 2>&1
    rc=$?
    grep -v "XDG_RUNTIME_DIR not set" "$log.one" | tee -a "$log"
    [ $rc -ne 0 ] && failed="$failed $(basename "$script")"
done
rm -f "$log.one"
if [ "$found" = 0 ]; then
    echo "no benchmark programs in $BUILD/bench/" >&2
    exit 1
fi
echo "== summary"
echo "targets met: $(grep -c '^ok ' "$log"); missed: $(grep -c '^MISS' "$log")"
grep '^MISS' "$log"
if [ -n "$failed" ]; then
    echo "benchmarks that missed a target or failed:$failed"
    exit 1
fi
echo "every target met"
exit 0
