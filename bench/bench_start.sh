#!/bin/sh
# Start-up of kivora and of mesira to their first shown windows, beside a minimal Qt Widgets
# program that shows one window, both on the offscreen platform, measured
# side by side, each to its window's first paint. KV_BENCH_EXIT_ON_SHOW
# makes either program end right after its window is painted, without its
# exit sequence. Exits non-zero when a program takes more than 1.5 times the
# minimal window.
BUILD=${1:-build}
RUNS=${RUNS:-20}
export QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled:
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -r "$BUILD/program/." "$tmp/"
time_runs() {
    python3 - "$RUNS" "$@" <<'PY'
import subprocess, sys, time, os
runs = int(sys.argv[1]); cmd = sys.argv[2:]
env = dict(os.environ, KV_BENCH_EXIT_ON_SHOW="1")
subprocess.run(cmd, env=env)  # warm the caches
ts = []
for _ in range(runs):
    t = time.perf_counter(); subprocess.run(cmd, env=env); ts.append(time.perf_counter() - t)
ts.sort()
print(ts[len(ts) // 2])
PY
}
k=$(time_runs "$tmp/kivora")
m=$(time_runs "$BUILD/bench/minimal_window")
c=$(time_runs "$tmp/mesira")
m2=$(time_runs "$BUILD/bench/minimal_window")
python3 - "$k" "$m" "$c" "$m2" <<'PY'
import sys
k, m, c, m2 = map(float, sys.argv[1:])
ok = True
for name, t, floor in (("kivora", k, m), ("mesira", c, m2)):
    ratio = t / floor
    ok = ok and ratio <= 1.5
    print(f"{name} start to shown window: {t*1000:.1f} ms; minimal Qt window: {floor*1000:.1f} ms; "
          f"ratio {ratio:.2f} (target <= 1.5){'' if ratio <= 1.5 else ' MISSED'}")
sys.exit(0 if ok else 1)
PY
