#!/bin/sh
# kivora, mesira and print start to their first paint, with the large data
# set (Japanese text in every file they read at start; print with a list of
# hagaki to print), without opening an ICU converter: the CP932 codec works from its own tables. A preloaded shim
# notes every converter opened; the tables' generator, which converts
# through ICU, shows that it sees them.
# Usage: sh converter_at_start_test.sh BUILD SOURCE SHIM GENERATOR PROGRAM...
set -u
absolute() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }
build=$1 src=$2 shim=$(absolute "$3") generator=$(absolute "$4")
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
    if [ "$name" = print ]; then
        python3 -c 'import sys; sys.stdout.buffer.write(b"".join(
            (("宛名 太郎%d" % i).ljust(40) + str(i + 1)).encode("cp932") + b"\r\n" for i in range(20)))' \
            > "$tmp/program/LIST.TMP" || exit 1
    fi
    # (timeout runs with the shim too: it notes itself, opens nothing)
    ( cd "$tmp/program" && KV_CONVERTER_LOG="$log" LD_PRELOAD="$shim" KV_BENCH_EXIT_ON_SHOW=1 \
        QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled: timeout 60 "./$name" )
    rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "FAIL: $name ended with $rc"
        status=1
    elif ! grep -qx '(preloaded)' "$log" 2>/dev/null; then
        echo "FAIL: $name ran without the shim"
        status=1
    elif grep -qvx '(preloaded)' "$log"; then
        echo "FAIL: $name opened ICU converters at start:" $(grep -vx '(preloaded)' "$log")
        status=1
    else
        echo "ok: $name started without an ICU converter"
    fi
done
exit $status
