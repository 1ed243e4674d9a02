#!/bin/sh
# Runs every benchmark of a build: each executable in BUILD/bench/ (but the
# yardstick programs the scripts use) and each script bench/*.sh of the
# source tree, the programs on the offscreen platform. Each says "ok" or
# "MISS" for each of its targets, on its standard output or its error
# output, and exits non-zero on a miss; the summary at the end lists every
# miss (a benchmark that failed without naming one is listed as a miss of
# its own, with its last lines), and this script exits 1 when there was one.
# Each runs with HOME and every XDG folder of its own (scripts/isolated.sh).
# Usage: sh bench/run.sh BUILD
BUILD=${1:-build}
export QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled:
log=$(mktemp)
trap 'rm -f "$log" "$log.one" "$log.miss"' EXIT
failed=""
found=0
misses=0
met=0
: > "$log.miss"
# took NAME STATUS: the output of one benchmark (in $log.one) shown and its
# targets counted. A MISS counts wherever it stands in a line (a line of
# the error output may run into one of the standard output); a benchmark
# that ended non-zero without one is a miss by itself.
took() {
    grep -v "XDG_RUNTIME_DIR not set" "$log.one" | tee -a "$log"
    n=$(grep -c -E '(^|[^A-Za-z])MISS([^A-Za-z]|$)' "$log.one")
    met=$((met + $(grep -c '^ok ' "$log.one")))
    grep -E '(^|[^A-Za-z])MISS([^A-Za-z]|$)' "$log.one" | sed "s/^/$1: /" >> "$log.miss"
    if [ "$2" -ne 0 ]; then
        failed="$failed $1"
        if [ "$n" -eq 0 ]; then
            n=1
            echo "$1: MISS ended with status $2 without naming a target; its last lines:" >> "$log.miss"
            grep -v "XDG_RUNTIME_DIR not set" "$log.one" | tail -n 5 | sed 's/^/    /' >> "$log.miss"
        fi
    fi
    misses=$((misses + n))
}
for exe in "$BUILD"/bench/*; do
    [ -f "$exe" ] && [ -x "$exe" ] || continue
    case "$(basename "$exe")" in minimal_window|minimal_window_ja|pixelprobe|echo_window) continue ;; esac
    found=1
    echo "== $(basename "$exe")"
    sh "$(dirname "$0")/../scripts/isolated.sh" "$exe" > "$log.one" 2>&1
    took "$(basename "$exe")" $?
done
for script in "$(dirname "$0")"/*.sh; do
    [ "$(basename "$script")" = run.sh ] && continue
    echo "== $(basename "$script")"
    sh "$(dirname "$0")/../scripts/isolated.sh" sh "$script" "$BUILD" > "$log.one" 2>&1
    took "$(basename "$script")" $?
done
rm -f "$log.one"
if [ "$found" = 0 ]; then
    echo "no benchmark programs in $BUILD/bench/" >&2
    exit 1
fi
echo "== summary"
python3 -c "import os; l = os.getloadavg(); print(f'machine load (1, 5, 15 min): {l[0]:.2f} {l[1]:.2f} {l[2]:.2f} on {os.cpu_count()} CPUs')"
echo "targets met: $met; missed: $misses"
cat "$log.miss"
if [ -n "$failed" ] || [ "$misses" -gt 0 ]; then
    [ -n "$failed" ] && echo "benchmarks that missed a target or failed:$failed"
    exit 1
fi
echo "every target met"
exit 0
