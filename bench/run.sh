#!/bin/sh
# Runs every benchmark of a build: each executable in BUILD/bench/ (but the
# yardstick programs the scripts use) and each script bench/*.sh of the
# source tree, on the offscreen platform. Usage: sh bench/run.sh BUILD
BUILD=${1:-build}
export QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled:
status=0
found=0
for exe in "$BUILD"/bench/*; do
    [ -f "$exe" ] && [ -x "$exe" ] || continue
    case "$(basename "$exe")" in minimal_window) continue ;; esac
    found=1
    echo "== $(basename "$exe")"
    "$exe" || status=1
done
for script in "$(dirname "$0")"/*.sh; do
    [ "$(basename "$script")" = run.sh ] && continue
    echo "== $(basename "$script")"
    sh "$script" "$BUILD" || status=1
done
if [ "$found" = 0 ]; then
    echo "no benchmark programs in $BUILD/bench/" >&2
    exit 1
fi
exit $status
