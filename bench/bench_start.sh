#!/bin/sh
# Start-up of kivora and of mesira to their windows' first paint, with the
# large data set (a 60,000-day YOTEI.DAT, 10,000 addresses) and without
# data files, beside two floors: a minimal Qt Widgets program that shows one
# window with a Latin line in Qt's default font, and the same window showing
# one line of Japanese in the program's font (FONT and FSIZE1 of the shipped
# KV.INI, found as the program finds it), since no Japanese program starts
# without loading a Japanese font. All of them run in turn in every round
# (which goes first moves on each round), in one process tree, so that the
# load of the machine falls on all of them alike; each figure is the median
# of the rounds and each ratio the median of the rounds' own ratios. Peak
# resident memory is the process's own maximum (ru_maxrss), to its exit
# right after the first paint (KV_BENCH_EXIT_ON_SHOW, no exit sequence).
#
# Targets on xcb (under a private Xvfb), for each program, with the data and
# without: start at most 1.3x the Japanese floor and at most 1.5x the
# minimal window; peak memory at most 1.2x the Japanese floor's; with the
# data at most 1.1x itself without data, and its peak memory within 2 MB of
# its own without data. The offscreen figures are printed for information.
# The machine's load is printed before and after. Exits 1 on a miss.
# Usage: sh bench/bench_start.sh BUILD   (RUNS=20, at least 15; KV_BENCH_DISPLAY=:22)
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

if [ "$RUNS" -lt 15 ]; then
    echo "MISS start: $RUNS rounds are too few for a figure (at least 15)"
    exit 1
fi
for floor in minimal_window minimal_window_ja; do
    if [ ! -x "$BUILD/bench/$floor" ]; then
        echo "MISS start: no $BUILD/bench/$floor"
        exit 1
    fi
done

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
    echo "MISS xcb: no Xvfb on this machine"
    status=1
fi

python3 - "$RUNS" "$DISPLAY_NUM" "$xvfb_pid" "$BUILD/bench" "$tmp/none" "$tmp/big" <<'PY' || status=1
import os, statistics, sys, time

runs = int(sys.argv[1]); display = sys.argv[2]; have_xcb = sys.argv[3] != ''
bench, none_dir, big_dir = sys.argv[4], sys.argv[5], sys.argv[6]
MINI, JA = 'minimal window', 'Japanese floor'
programs = {MINI: os.path.join(bench, 'minimal_window'), JA: os.path.join(bench, 'minimal_window_ja')}
tested = [p for p in ('kivora', 'mesira') if os.path.exists(os.path.join(none_dir, p))]
for p in tested:
    programs[f'{p}, no data'] = os.path.join(none_dir, p)
    programs[f'{p}, large data'] = os.path.join(big_dir, p)

def load():
    l = os.getloadavg()
    return f'{l[0]:.2f} {l[1]:.2f} {l[2]:.2f} on {os.cpu_count()} CPUs'

def run(path, platform):
    env = dict(os.environ, KV_BENCH_EXIT_ON_SHOW='1', QT_QPA_PLATFORM=platform,
               DBUS_SESSION_BUS_ADDRESS='disabled:')
    if platform == 'xcb':
        env['DISPLAY'] = display
    # The programs' own warnings go to a file, shown when a start fails.
    errors = os.path.join(os.path.dirname(none_dir), 'stderr')
    spawn_err = [(os.POSIX_SPAWN_OPEN, 2, errors, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)]
    t = time.perf_counter()
    pid = os.posix_spawn(path, [path], env, file_actions=spawn_err)
    _, st, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - t
    if os.waitstatus_to_exitcode(st) != 0:
        sys.stdout.write(open(errors, errors='replace').read())
        raise SystemExit(f'MISS start: {path} on {platform} ended with {st}')
    return elapsed, usage.ru_maxrss / 1024.0  # seconds, MB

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
def check(platform, name, value, target, unit='x'):
    global ok
    miss = platform == 'xcb' and value > target
    ok &= not miss
    tag = 'MISS' if miss else ('ok  ' if platform == 'xcb' else 'info')
    shown = f'{value:+.1f} MB (target <= {target} MB)' if unit == 'MB' else f'{value:.2f}x (target <= {target}x)'
    print(f'{tag} {platform}: {name} {shown}')

print(f'machine load (1, 5, 15 min) before: {load()}')
for platform in (['xcb'] if have_xcb else []) + ['offscreen']:
    times, rss = measure(platform)
    print(f'-- {platform}, {runs} rounds, load after: {load()}')
    for k in programs:
        print(f'   {k:20s} {statistics.median(times[k]) * 1000:7.1f} ms   peak {statistics.median(rss[k]):6.1f} MB')
    print(f'info {platform}: Japanese floor / minimal window {ratio(times[JA], times[MINI]):.2f}x start, '
          f'{ratio(rss[JA], rss[MINI]):.2f}x peak memory')
    for p in tested:
        big, none = f'{p}, large data', f'{p}, no data'
        for k, label in ((none, 'no data'), (big, 'large data')):
            check(platform, f'{p} start, {label} / Japanese floor', ratio(times[k], times[JA]), 1.3)
            check(platform, f'{p} start, {label} / minimal window', ratio(times[k], times[MINI]), 1.5)
            check(platform, f'{p} peak memory, {label} / Japanese floor', ratio(rss[k], rss[JA]), 1.2)
        check(platform, f'{p} start, large data / no data', ratio(times[big], times[none]), 1.1)
        check(platform, f'{p} peak memory, large data - no data',
              statistics.median(b - n for b, n in zip(rss[big], rss[none])), 2.0, 'MB')
sys.exit(0 if ok else 1)
PY
exit $status
