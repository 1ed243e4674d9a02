#!/bin/sh
# Start-up of kivora to its first shown window, beside a minimal Qt Widgets
# program that shows one window, both on the offscreen platform, measured
# side by side, each to its window's first paint. KV_BENCH_EXIT_ON_SHOW
# makes kivora end right after its main window is painted, without its exit
# sequence.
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
python3 -c "k=$k; m=$m; print(f'kivora start to shown window: {k*1000:.1f} ms; minimal Qt window: {m*1000:.1f} ms; ratio {k/m:.2f} (target <= 1.5)')"
