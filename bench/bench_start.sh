#!/bin/sh
# Start-up of kivora and of mesira to their windows' first paint, with the
# large data set (a 60,000-day YOTEI.DAT, 10,000 addresses) and without
# data files, beside a minimal Qt Widgets program that shows one window.
# All of them run
# in turn in every round, in one process tree, so that the load of the
# machine falls on all of them alike; each figure is the median of the
# rounds and each ratio the median of the rounds' own ratios. Peak resident
# memory is the process's own maximum (ru_maxrss), to its exit right after
# the first paint (KV_BENCH_EXIT_ON_SHOW, no exit sequence).
#
# Targets on xcb (under a private Xvfb), for each program: with the data at
# most 1.5x the minimal window and at most 1.1x itself without data; its
# peak memory at most 1.3x the minimal window's and within 2 MB of its own
# without data. The offscreen figures are printed too. Exits 1 on a miss.
# Usage: sh bench/bench_start.sh BUILD   (RUNS=20, KV_BENCH_DISPLAY=:22)
BUILD=${1:-build}
RUNS=${RUNS:-20}
DISPLAY_NUM=${KV_BENCH_DISPLAY:-:22}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

mkdir -p "$tmp/none" "$tmp/big"
cp -r "$BUILD/program/." "$tmp/none/"
cp -r "$BUILD/program/." "$tmp/big/"
rm -f "$tmp/none/YOTEI.DAT" "$tmp/none/KVADR.DAT"
python3 "$here/make_bench_data.py" "$tmp/big" || exit 1

status=0
if command -v Xvfb >/dev/null 2>&1; then
    Xvfb "$DISPLAY_NUM" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X${DISPLAY_NUM#:}" ] && break
        sleep 0.1
    done
else
    echo "MISS xcb: no Xvfb on this machine" >&2
    status=1
fi

python3 - "$RUNS" "$DISPLAY_NUM" "$xvfb_pid" "$BUILD/bench/minimal_window" "$tmp/none" "$tmp/big" <<'PY' || status=1
import os, statistics, sys, time

runs = int(sys.argv[1]); display = sys.argv[2]; have_xcb = sys.argv[3] != ''
none_dir, big_dir = sys.argv[5], sys.argv[6]
programs = {'minimal window': sys.argv[4]}
tested = [p for p in ('kivora', 'mesira') if os.path.exists(os.path.join(none_dir, p))]
for p in tested:
    programs[f'{p}, no data'] = os.path.join(none_dir, p)
    programs[f'{p}, large data'] = os.path.join(big_dir, p)

def run(path, platform):
    env = dict(os.environ, KV_BENCH_EXIT_ON_SHOW='1', QT_QPA_PLATFORM=platform,
               DBUS_SESSION_BUS_ADDRESS='disabled:')
    if platform == 'xcb':
        env['DISPLAY'] = display
    t = time.perf_counter()
    pid = os.posix_spawn(path, [path], env)
    _, st, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - t
    if os.waitstatus_to_exitcode(st) != 0:
        raise SystemExit(f'{path} on {platform} ended with {st}')
    return elapsed, usage.ru_maxrss / 1024.0  # ms later, MB

def measure(platform):
    for p in programs.values():  # warm the caches and the fonts
        run(p, platform)
    times = {k: [] for k in programs}; rss = {k: [] for k in programs}
    names = list(programs)
    for r in range(runs):
        order = names[r % len(names):] + names[:r % len(names)]
        for k in order:
            t, m = run(programs[k], platform)
            times[k].append(t); rss[k].append(m)
    return times, rss

def ratio(a, b):
    return statistics.median(x / y for x, y in zip(a, b))

ok = True
load = os.getloadavg()
print(f'machine load (1, 5, 15 min): {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} on {os.cpu_count()} CPUs')
for platform in (['xcb'] if have_xcb else []) + ['offscreen']:
    times, rss = measure(platform)
    print(f'-- {platform}, {runs} rounds')
    for k in programs:
        print(f'   {k:20s} {statistics.median(times[k]) * 1000:7.1f} ms   peak {statistics.median(rss[k]):6.1f} MB')
    mini = 'minimal window'
    for p in tested:
        big, none = f'{p}, large data', f'{p}, no data'
        checks = [
            ('start, large data / minimal window', ratio(times[big], times[mini]), 1.5),
            ('start, large data / no data', ratio(times[big], times[none]), 1.1),
            ('peak memory, large data / minimal window', ratio(rss[big], rss[mini]), 1.3),
        ]
        extra = statistics.median(b - n for b, n in zip(rss[big], rss[none]))
        for name, value, target in checks:
            miss = platform == 'xcb' and value > target
            ok &= not miss
            tag = 'MISS' if miss else ('ok  ' if platform == 'xcb' else 'info')
            print(f'{tag} {platform}: {p} {name} {value:.2f} (target <= {target})')
        miss = platform == 'xcb' and extra > 2.0
        ok &= not miss
        tag = 'MISS' if miss else ('ok  ' if platform == 'xcb' else 'info')
        print(f'{tag} {platform}: {p} peak memory, large data - no data {extra:+.1f} MB (target <= 2 MB)')
sys.exit(0 if ok else 1)
PY
exit $status
