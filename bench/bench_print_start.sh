#!/bin/sh
# Start-up of the print program to its first shown preview page, with 500
# hagaki to print (LIST.TMP naming 500 entries of KVADR.DAT), beside two
# floors: a minimal Qt Widgets program that shows one window, and the same
# window showing one line of Japanese in the program's font (a Japanese
# program cannot start without loading a Japanese font). Each runs to its
# window's first paint; the three run in turn in every round (which goes
# first moves on each round), so that the machine's load falls on all
# alike; each ratio is the median of the rounds' own ratios. Only the page
# shown is drawn, so 500 cards cost what one does.
#
# Target, on the offscreen platform: at most 1.5x the minimal window. The
# figures under a private Xvfb and those against the Japanese floor are
# printed for information, with the machine's load. Exits 1 on a miss.
# Usage: sh bench/bench_print_start.sh BUILD   (RUNS=20, at least 15; KV_BENCH_DISPLAY=:23)
BUILD=${1:-build}
RUNS=${RUNS:-20}
DISPLAY_NUM=${KV_BENCH_DISPLAY:-:23}
SRC=$(cd "$(dirname "$0")/.." && pwd)
export DBUS_SESSION_BUS_ADDRESS=disabled:
tmp=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

if [ "$RUNS" -lt 15 ]; then
    echo "MISS print program start: $RUNS rounds are too few for a figure (at least 15)"
    exit 1
fi
for f in "$BUILD/program/print" "$BUILD/bench/minimal_window" "$BUILD/bench/minimal_window_ja"; do
    if [ ! -x "$f" ]; then
        echo "MISS print program start: no $f"
        exit 1
    fi
done
cp "$BUILD/program/print" "$tmp/"
python3 - "$tmp" "$SRC/tests/support" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from addressrecords import record
d = sys.argv[1]
with open(d + '/KVADR.DAT', 'wb') as f:
    for i in range(500):
        f.write(record({'name': '宛名 太郎%d' % i, 'kana': 'ｱﾃﾅ ﾀﾛｳ', 'zip': '100001',
                        'address1': '東京都千代田区千代田%d-%d' % (i % 9 + 1, i % 30 + 1),
                        'address2': '千代田ビル%d号' % i, 'groups': '1000000000'}))
with open(d + '/LIST.TMP', 'wb') as f:
    for i in range(500):
        f.write((('宛名 太郎%d' % i).ljust(40) + str(i + 1)).encode('cp932') + b'\r\n')
with open(d + '/KV.INI', 'wb') as f:
    f.write(b'PATHNUM=0\r\nPRINTLAYOUT=HAGAKI\r\nSENDER=1\r\n')
PY

if command -v Xvfb >/dev/null 2>&1; then
    Xvfb "$DISPLAY_NUM" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X${DISPLAY_NUM#:}" ] && break
        sleep 0.1
    done
fi

python3 - "$RUNS" "$tmp/print" "$BUILD/bench/minimal_window" "$BUILD/bench/minimal_window_ja" "$DISPLAY_NUM" "$xvfb_pid" <<'PY'
import os, statistics, subprocess, sys, time
runs = int(sys.argv[1]); display = sys.argv[5]; have_xcb = sys.argv[6] != ''
programs = {'print program': sys.argv[2], 'minimal window': sys.argv[3], 'Japanese floor': sys.argv[4]}

def load():
    l = os.getloadavg()
    return f'{l[0]:.2f} {l[1]:.2f} {l[2]:.2f} on {os.cpu_count()} CPUs'

def run(cmd, platform):
    env = dict(os.environ, KV_BENCH_EXIT_ON_SHOW='1', QT_QPA_PLATFORM=platform)
    if platform == 'xcb':
        env['DISPLAY'] = display
    t = time.perf_counter()
    r = subprocess.run([cmd], env=env, timeout=30, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - t
    if r.returncode != 0:
        sys.stdout.write(r.stderr.decode(errors='replace'))
        raise SystemExit(f'MISS print program start: {cmd} on {platform} showed no page ({r.returncode})')
    return elapsed

def ratio(a, b):
    return statistics.median(x / y for x, y in zip(a, b))

ok = True
print(f'machine load (1, 5, 15 min) before: {load()}')
for platform in ['offscreen'] + (['xcb'] if have_xcb else []):
    for cmd in programs.values():  # warm the caches
        run(cmd, platform)
    names = list(programs)
    t = {k: [] for k in names}
    for r in range(runs):
        for k in names[r % len(names):] + names[:r % len(names)]:
            t[k].append(run(programs[k], platform))
    pm, mm, jm = (statistics.median(t[k]) * 1000 for k in names)
    print(f'-- {platform}, {runs} rounds, load after: {load()}')
    print(f'   print program {pm:7.1f} ms   minimal window {mm:7.1f} ms   Japanese floor {jm:7.1f} ms')
    r_min = ratio(t['print program'], t['minimal window'])
    r_ja = ratio(t['print program'], t['Japanese floor'])
    if platform == 'offscreen':
        miss = r_min > 1.5
        ok &= not miss
        print(f'{"MISS" if miss else "ok  "} {platform}: print program start to its first page of 500 hagaki / '
              f'minimal window {r_min:.2f}x (target <= 1.5x)')
    else:
        print(f'info {platform}: print program start to its first page of 500 hagaki / minimal window {r_min:.2f}x')
    print(f'info {platform}: print program start to its first page of 500 hagaki / Japanese floor {r_ja:.2f}x')
sys.exit(0 if ok else 1)
PY
