#!/bin/sh
# Input to pixels on kivora's real window under a private Xvfb (xcb): a key
# sent through XTest, then the window's pixels polled until they settle
# (bench/pixelprobe, which grabs the window at its size of the moment). The
# floor of the method is a line edit echoing a key (bench/echo_window).
# Each action runs with the large data set (a 60,000-day YOTEI.DAT, 10,000
# addresses) and without data files, in PAIRS interleaved pairs of
# processes (which goes first alternates), ROUNDS measured keys each:
#   month step          PageDown / PageUp in the day memo (PageUp first in
#                       December, so that the step stays in this year)
#   day selection       Ctrl+Right / Ctrl+Left with the weekly view open
#   ALL                 Esc on the address list (10,000 lines), after a
#                       click on another index key (not measured)
# Targets: each action with the data at most 2x the same without data (the
# median of the pairs' own ratios), and at most 16 ms (one frame). Exits 1
# on a miss.
# Usage: sh bench/bench_input.sh BUILD   (PAIRS=15, ROUNDS=6, KV_BENCH_DISPLAY=:22)
BUILD=${1:-build}
PAIRS=${PAIRS:-15}
ROUNDS=${ROUNDS:-6}
DISPLAY_NUM=${KV_BENCH_DISPLAY:-:22}
here=$(cd "$(dirname "$0")" && pwd)
probe="$BUILD/bench/pixelprobe"
if [ ! -x "$probe" ] || ! command -v Xvfb >/dev/null 2>&1; then
    echo "MISS input to pixels: no pixel probe (libxtst-dev) or no Xvfb"
    exit 1
fi
tmp=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

for d in none big none-list big-list; do
    mkdir -p "$tmp/$d"
    cp -r "$BUILD/program/." "$tmp/$d/"
    rm -f "$tmp/$d/YOTEI.DAT" "$tmp/$d/KVADR.DAT"
done
# The question of starting at login, which a copy of the program outside
# the build tree asks once at its first start, already answered: its box
# would take the keys.
for d in none big none-list big-list; do
    sed -i 's/^AUTOSTARTASK=[0-9]*/AUTOSTARTASK=0/' "$tmp/$d/KV.INI"
done
python3 "$here/make_bench_data.py" "$tmp/big" || exit 1
cp "$tmp/big/YOTEI.DAT" "$tmp/big/KVADR.DAT" "$tmp/big-list/"
# The address list at start for the ALL rounds.
for d in none-list big-list; do
    sed -i 's/^WINSTATE=[0-9]*/WINSTATE=0/' "$tmp/$d/KV.INI"
done

Xvfb "$DISPLAY_NUM" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${DISPLAY_NUM#:}" ] && break
    sleep 0.1
done
export DISPLAY="$DISPLAY_NUM" QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=disabled:

# probe TITLE ROUNDS ARGS... -- PROGRAM: prints the median in ms.
probe() {
    "$probe" "$@" 2>/dev/null | sed -n 's/^median_ms=\([0-9.]*\).*/\1/p'
}
status=0
python3 -c "import os; l = os.getloadavg(); print(f'machine load (1, 5, 15 min): {l[0]:.2f} {l[1]:.2f} {l[2]:.2f} on {os.cpu_count()} CPUs')"
floor=$(probe ECHO "$ROUNDS" a -- "$BUILD/bench/echo_window")
echo "info floor: a line edit echoing a key ${floor:-?} ms"

# check NAME FILE: FILE holds one line "none big" per pair (ms).
check() {
    python3 - "$@" <<'PY' || status=1
import statistics, sys
name, path = sys.argv[1], sys.argv[2]
pairs = []
for line in open(path):
    v = line.split()
    if len(v) == 2:
        pairs.append((float(v[0]), float(v[1])))
if not pairs:
    print(f'MISS {name}: no measure (the window did not change)'); sys.exit(1)
ratio = statistics.median(b / a if a > 0 else float('inf') for a, b in pairs)
none = statistics.median(a for a, _ in pairs)
big = statistics.median(b for _, b in pairs)
ok = True
tag = 'ok  ' if ratio <= 2.0 else 'MISS'; ok &= ratio <= 2.0
print(f'{tag} {name}: large data {big:.2f} ms, no data {none:.2f} ms, {ratio:.2f}x over {len(pairs)} pairs (target <= 2.0x)')
tag = 'ok  ' if big <= 16.0 else 'MISS'; ok &= big <= 16.0
print(f'{tag} {name}: large data {big:.2f} ms (target <= 16 ms, one frame)')
sys.exit(0 if ok else 1)
PY
}

# run_pairs NAME SUFFIX ROUNDS PROBE-ARGS...: PAIRS pairs of processes, one
# on no data and one on the large data, which goes first alternating; a
# pair in which either measured nothing counts as no pair.
run_pairs() {
    name=$1; suffix=$2; rounds=$3; shift 3
    : > "$tmp/pairs"
    i=0
    while [ $i -lt "$PAIRS" ]; do
        if [ $((i % 2)) -eq 0 ]; then
            a=$(probe KIVORA "$rounds" "$@" -- "$tmp/none$suffix/kivora")
            b=$(probe KIVORA "$rounds" "$@" -- "$tmp/big$suffix/kivora")
        else
            b=$(probe KIVORA "$rounds" "$@" -- "$tmp/big$suffix/kivora")
            a=$(probe KIVORA "$rounds" "$@" -- "$tmp/none$suffix/kivora")
        fi
        [ -n "$a" ] && [ -n "$b" ] && echo "$a $b" >> "$tmp/pairs"
        i=$((i + 1))
    done
    check "$name" "$tmp/pairs"
}
# The month step goes back first in December and forth first in every
# other month: it stays in this year (and in its YOTEI.DAT days).
if [ "$(date +%m)" = 12 ]; then
    run_pairs "month step" "" "$ROUNDS" Prior Next
else
    run_pairs "month step" "" "$ROUNDS" Next Prior
fi
# The weekly view's button, at its designed place in the monthly panel
# (twips / 15), below the menu bar (the panels are 359 pixels high).
run_pairs "day selection, week open" "" "$ROUNDS" --click 166,158:359 ctrl+Right ctrl+Left
# Esc, then a click on the index key あ (its designed place) to bring
# another list for the next Esc; only the Esc rounds are measured.
run_pairs "ALL on the address list" "-list" $((ROUNDS * 2)) --below 359 Escape "~click:26,72"
exit $status
