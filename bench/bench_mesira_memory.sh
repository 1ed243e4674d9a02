#!/bin/sh
# Peak resident memory of mesira to its first paint with a 200 MB YOTEI.DAT
# (a million days' records) beside the same program
# without data files, in interleaved pairs on the offscreen platform: the
# month grid keeps only its own days, so the file's size must not show.
# Peak memory is the process's own maximum (ru_maxrss), to its exit right
# after the first paint (KV_BENCH_EXIT_ON_SHOW).
#
# Target: the median of the pairs' differences at most +2 MB. Exits 1 on a
# miss. Printed beside it (information): the same 200 MB file beside a
# file of the days around today alone, with the same texts: what the
# file's size adds. The rest of the difference to no data is what drawing
# the days' texts costs (the glyphs' pages of the font file).
# Usage: sh bench/bench_mesira_memory.sh BUILD   (RUNS=15)
BUILD=${1:-build}
RUNS=${RUNS:-15}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

if [ ! -x "$BUILD/program/mesira" ]; then
    echo "MISS mesira peak memory: no $BUILD/program/mesira"
    exit 1
fi
mkdir -p "$tmp/none" "$tmp/big" "$tmp/small"
cp -r "$BUILD/program/." "$tmp/none/"
cp -r "$BUILD/program/." "$tmp/big/"
rm -f "$tmp/none/YOTEI.DAT" "$tmp/none/KVADR.DAT"
python3 "$here/make_bench_data.py" "$tmp/big" || exit 1
cp -r "$tmp/big/." "$tmp/small/"

python3 - "$RUNS" "$tmp/none/mesira" "$tmp/big/mesira" "$tmp/small/mesira" <<'PY'
import os, statistics, sys

runs = int(sys.argv[1]); none, big, small = sys.argv[2], sys.argv[3], sys.argv[4]
# A million days from 1 January of year 1 on (200 MB), each day once, the
# texts of the large data set in turn: the file's own size, not more of
# the grid's days, is what grows.
import datetime, struct
path = os.path.join(os.path.dirname(big), 'YOTEI.DAT')
texts = [t.encode('cp932') for t in ('会議 10:00 第二会議室', '歯医者\r\n*15:30 予約', '買い物', '', '映画')]
texts = [t + b' ' * (194 - len(t)) for t in texts]
day = datetime.date(1, 1, 1)
one = datetime.timedelta(days=1)
with open(path, 'wb') as f:
    chunk = []
    for i in range(1000000):
        chunk.append(struct.pack('<hhh', day.year, day.month, day.day) + texts[i % len(texts)])
        day += one
        if len(chunk) == 10000:
            f.write(b''.join(chunk)); chunk = []
    f.write(b''.join(chunk))
# The days around today alone, each with the text the large file gives it.
today = datetime.date.today()
with open(os.path.join(os.path.dirname(small), 'YOTEI.DAT'), 'wb') as f:
    for k in range(-70, 71):
        d = today + datetime.timedelta(days=k)
        i = (d - datetime.date(1, 1, 1)).days
        f.write(struct.pack('<hhh', d.year, d.month, d.day) + texts[i % len(texts)])

def peak(program):
    env = dict(os.environ, KV_BENCH_EXIT_ON_SHOW='1', QT_QPA_PLATFORM='offscreen',
               DBUS_SESSION_BUS_ADDRESS='disabled:')
    pid = os.posix_spawn(program, [program], env)
    _, st, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(st) != 0:
        raise SystemExit(f'MISS mesira peak memory: {program} ended with {st}')
    return usage.ru_maxrss / 1024.0  # MB

load = os.getloadavg()
print(f'machine load (1, 5, 15 min): {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} on {os.cpu_count()} CPUs')
peak(none); peak(big)  # the fonts and the program's pages in the cache
pairs = []
for r in range(runs):
    a, b = (none, big) if r % 2 == 0 else (big, none)
    first, second = peak(a), peak(b)
    pairs.append((first, second) if a == none else (second, first))
peak(small)
by_size = []
for r in range(runs):
    a, b = (small, big) if r % 2 == 0 else (big, small)
    first, second = peak(a), peak(b)
    by_size.append(second - first if a == small else first - second)
no_data = statistics.median(p[0] for p in pairs)
large = statistics.median(p[1] for p in pairs)
extra = statistics.median(p[1] - p[0] for p in pairs)
size = os.path.getsize(path) / 1e6
load = os.getloadavg()
print(f'machine load (1, 5, 15 min) after: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} on {os.cpu_count()} CPUs')
print(f'   mesira, no data        peak {no_data:6.1f} MB')
print(f'   mesira, {size:.0f} MB file  peak {large:6.1f} MB   ({runs} pairs)')
print(f'info mesira peak memory, {size:.0f} MB YOTEI.DAT - the shown days alone {statistics.median(by_size):+.1f} MB (what the file\'s size adds)')
miss = extra > 2.0
print(f'{"MISS" if miss else "ok  "} mesira peak memory, {size:.0f} MB YOTEI.DAT - no data {extra:+.1f} MB (target <= +2 MB)')
sys.exit(1 if miss else 0)
PY
