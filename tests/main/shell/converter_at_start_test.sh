#!/bin/sh
# kivora and mesira start to their first paint, with the large data set
# (Japanese text in every file they read at start), without opening an ICU
# converter: the CP932 codec works from its own tables. A preloaded shim
# notes every converter opened; the tables' generator, which converts
# through ICU, shows that it sees them.
# Usage: sh converter_at_start_test.sh BUILD SOURCE SHIM GENERATOR PROGRAM...
set -u
build=$1 src=$2 shim=$3 generator=$4
shift 4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
status=0

KV_CONVERTER_LOG="$tmp/generator.log" LD_PRELOAD="$shim" "$generator" "$tmp/tables.inc" || exit 1
if ! grep -qx 'windows-31j' "$tmp/generator.log" 2>/dev/null; then
    echo "FAIL: the shim saw no converter opened by the tables' generator"
    exit 1
fi

mkdir "$tmp/program"
cp -r "$build/program/." "$tmp/program/"
python3 "$src/bench/make_bench_data.py" "$tmp/program" >/dev/null || exit 1
for name in "$@"; do
    log="$tmp/$name.log"
    ( cd "$tmp/program" && KV_CONVERTER_LOG="$log" LD_PRELOAD="$shim" KV_BENCH_EXIT_ON_SHOW=1 \
        QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled: timeout 60 "./$name" )
    rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "FAIL: $name ended with $rc"
        status=1
    elif [ -s "$log" ]; then
        echo "FAIL: $name opened ICU converters at start:" $(cat "$log")
        status=1
    else
        echo "ok: $name started without an ICU converter"
    fi
done
exit $status
