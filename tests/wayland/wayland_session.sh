#!/bin/sh
# A Wayland session of its own: weston with the headless backend on a
# socket in this test's runtime directory, then the window tests on Qt's
# Wayland platform and the alarm player started as kivora starts it.
#
# Usage: wayland_session.sh TEST_PROGRAM PROGRAM_DIR   exit 0 pass, 1 fail, 77 skipped
set -u
TEST=$(readlink -f "$1")
PROGRAM_DIR=$(readlink -f "$2")
. "$(dirname "$0")/../support/testkit.sh"
command -v weston >/dev/null 2>&1 || skip "weston is not installed (scripts/deps.sh test)"
ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 \
    || skip "Qt's Wayland platform is not installed (package qt6-wayland)"
[ -n "${XDG_RUNTIME_DIR:-}" ] && [ -d "$XDG_RUNTIME_DIR" ] || { echo "FAIL: no XDG_RUNTIME_DIR"; exit 1; }

SOCKET=kv-wayland-test
weston --backend=headless-backend.so --socket=$SOCKET --idle-time=0 --width=1280 --height=1024 \
    >"$XDG_RUNTIME_DIR/weston.log" 2>&1 &
WESTON=$!
trap 'kill $WESTON 2>/dev/null; wait $WESTON 2>/dev/null' EXIT
i=0
while [ ! -S "$XDG_RUNTIME_DIR/$SOCKET" ]; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 $WESTON 2>/dev/null; then
        echo "FAIL: weston did not start"
        cat "$XDG_RUNTIME_DIR/weston.log"
        exit 1
    fi
    sleep 0.1
done
# weston's headless backend has no seat: Qt's own Wayland text-input
# context would look up the missing seat at the first key a text box gets
# (and crash), so the tests use the plain compose context.
export WAYLAND_DISPLAY=$SOCKET QT_QPA_PLATFORM=wayland QT_IM_MODULE=compose
unset DISPLAY

"$TEST" || { echo "--- weston"; tail -20 "$XDG_RUNTIME_DIR/weston.log"; exit 1; }

# The alarm player opens its window on the compositor and ends by itself.
timeout 60 "$PROGRAM_DIR/alarm" 1 >"$XDG_RUNTIME_DIR/alarm.log" 2>&1
rc=$?
[ $rc -eq 0 ] || { echo "FAIL: the alarm player ended with $rc on Wayland"; cat "$XDG_RUNTIME_DIR/alarm.log"; exit 1; }
grep -i "wayland" "$XDG_RUNTIME_DIR/alarm.log" && { echo "FAIL: the alarm player complained about Wayland"; exit 1; }
echo "PASS"
exit 0
