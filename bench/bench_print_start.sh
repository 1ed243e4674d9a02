#!/bin/sh
# Start-up of the print program to its first shown preview page, with 500
# hagaki to print (LIST.TMP naming 500 entries of KVADR.DAT), beside a
# minimal Qt Widgets program that shows one window, both on the offscreen
# platform, each to its window's first paint, in paired runs. Only the page
# shown is drawn, so 500 cards cost what one does. Target: at most 1.5 x
# the minimal window (median of the rounds' ratios); exits non-zero when
# missed.
BUILD=${1:-build}
RUNS=${RUNS:-20}
SRC=$(cd "$(dirname "$0")/.." && pwd)
export QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled:
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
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
result=$(python3 - "$RUNS" "$tmp/print" "$BUILD/bench/minimal_window" <<'PY'
import subprocess, sys, time, os, statistics
runs = int(sys.argv[1]); program, minimal = sys.argv[2], sys.argv[3]
env = dict(os.environ, KV_BENCH_EXIT_ON_SHOW="1")
for cmd in (program, minimal):
    if subprocess.run([cmd], env=env, timeout=30).returncode != 0:  # warm the caches
        sys.exit(f'{cmd} showed no page')
p, m = [], []
for _ in range(runs):
    for cmd, out in ((program, p), (minimal, m)):
        t = time.perf_counter(); subprocess.run([cmd], env=env, timeout=30); out.append(time.perf_counter() - t)
# The ratio is the median of the rounds' own ratios: both sides of a round
# ran back to back, so the machine's load falls on both alike.
ratio = statistics.median(a / b for a, b in zip(p, m))
pm, mm = statistics.median(p), statistics.median(m)
load = os.getloadavg()
tag = 'ok  ' if ratio <= 1.5 else 'MISS'
print(f'{tag} print program start to its first page of 500 hagaki {pm*1000:9.1f} ms  minimal window {mm*1000:9.1f} ms  {ratio:5.2f}x (target <= 1.5x; machine load {load[0]:.1f})')
sys.exit(0 if ratio <= 1.5 else 1)
PY
)
rc=$?
echo "$result"
exit $rc
