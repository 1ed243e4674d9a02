#!/bin/sh
# The reading of a name typed through a real Japanese input method: Xvfb, a
# session bus, fcitx5 (or ibus) with mozc and its Qt 6 front end, and the
# address editor of the real main window (ime_probe). xdotool types "tanaka",
# space and Return into ADDNAME; TXTKANA must read ﾀﾅｶ and ADDNAME hold
# exactly what the input method committed. Then "taro-" is typed and the
# composition cancelled with Esc: the reading must still be ﾀﾅｶ. The
# telephone box, with the input method on, must hold ASCII digits.
#
# mozc refuses to run as root, so the whole stack runs as an unprivileged
# user (nobody) with its own HOME and XDG directories, inside a PID
# namespace of its own: whatever it starts ends with it, also on failure
# or timeout.
#
# Usage: ime_test.sh PROBE [fcitx5|ibus]   exit 0 pass, 1 fail, 77 skipped
set -u
PROBE=$(readlink -f "$1")
IM=${2:-fcitx5}

skip() {
    # Under make test (KV_TEST_KIT=1) the kit is installed: a missing piece fails.
    [ "${KV_TEST_KIT:-0}" = 1 ] && { echo "FAIL: missing from the test kit: $*"; exit 1; }
    echo "SKIP: $*"
    exit 77
}
fail() {
    echo "FAIL: $*"
    [ -f "$WORK/out.log" ] && { echo "--- probe output"; cat "$WORK/out.log"; }
    [ -f "$WORK/err.log" ] && { echo "--- probe errors"; tail -20 "$WORK/err.log"; }
    [ -f "$WORK/fcitx5.log" ] && { echo "--- fcitx5"; tail -20 "$WORK/fcitx5.log"; }
    exit 1
}

if [ "$IM" = ibus ]; then
    need="ibus-daemon ibus"
    module=libibusplatforminputcontextplugin.so
    [ -f /usr/share/ibus/component/mozc.xml ] || skip "mozc for ibus is not installed (package ibus-mozc)"
else
    need="fcitx5 fcitx5-remote"
    module=libfcitx5platforminputcontextplugin.so
fi
for b in Xvfb xdotool $need dbus-run-session dbus-send timeout; do
    command -v "$b" >/dev/null 2>&1 || skip "$b is not installed (scripts/deps.sh installs the input-method stack)"
done
[ -x /usr/lib/mozc/mozc_server ] || skip "mozc is not installed (package fcitx5-mozc or ibus-mozc)"
ls /usr/lib/*/qt6/plugins/platforminputcontexts/$module >/dev/null 2>&1 \
    || skip "the $IM input method module of Qt 6 is not installed"

WORK=$(mktemp -d /tmp/kv-ime.XXXXXX) || exit 1
# KV_IME_KEEP=1 keeps the work folder (logs) for a look afterwards.
[ "${KV_IME_KEEP:-0}" = 1 ] || trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/home/.config/mozc" "$WORK/config/fcitx5" "$WORK/config/mozc" "$WORK/runtime" "$WORK/prog"
chmod 700 "$WORK/runtime"
printf 'PATHNUM=0\r\nWINSTATE=0\r\nLEFT=0\r\nTOP=0\r\nSIZE=100\r\nFSIZE1=10\r\nALARM=10\r\nGROUP=111111\r\nADRSKEY=2\r\nTEL=HOME\r\nIMEMODE=1\r\nFIELDOPTION=1\r\n' \
    > "$WORK/prog/KV.INI"
: > "$WORK/prog/KVADR.DAT"
cat > "$WORK/config/fcitx5/profile" <<'EOF'
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=mozc

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=mozc
Layout=

[GroupOrder]
0=Default
EOF

# ibus's mozc starts in direct input unless told to start composing.
printf '%s\n' 'engines {' '  name : "mozc-jp"' '  longname : "Mozc"' '  layout : "default"' \
    '  layout_variant : ""' '  layout_option : ""' '  rank : 80' '}' 'active_on_launch: True' \
    > "$WORK/config/mozc/ibus_config.textproto"
cp "$WORK/config/mozc/ibus_config.textproto" "$WORK/home/.config/mozc/"

# A free display.
n=$((90 + $$ % 100))
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done

# The part that runs as the user, on its own session bus.
cat > "$WORK/inner.sh" <<'EOF'
set -u
W=$1
D=$2
PROBE=$3
IM=$4
export HOME="$W/home" XDG_CONFIG_HOME="$W/config" XDG_RUNTIME_DIR="$W/runtime" DISPLAY=":$D"
# Every XDG folder of the session is its own: the caller's belong to
# another user (or to the caller's own desktop).
export XDG_CACHE_HOME="$W/cache" XDG_DATA_HOME="$W/data" XDG_STATE_HOME="$W/state"
mkdir -p "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"
pids=""
cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null; done
    sleep 0.3
    for p in $pids; do kill -9 "$p" 2>/dev/null; done
}
trap cleanup EXIT INT TERM

# wait_for TENTHS COMMAND...: runs the command every 0.1 s until it succeeds.
wait_for() {
    t=$1
    shift
    while [ "$t" -gt 0 ]; do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
        t=$((t - 1))
    done
    return 1
}
has_line() { grep -q "$1" "$W/out.log"; }
step() { echo "$(date +%T.%N | cut -c1-12) $*"; }
bus_owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:org.fcitx.Fcitx5 | grep -q "boolean true"
}

step start Xvfb
Xvfb ":$D" -screen 0 1280x1024x24 -nolisten tcp >"$W/xvfb.log" 2>&1 &
pids="$pids $!"
wait_for 100 xdotool getdisplaygeometry || { echo "INNER: no X display"; exit 1; }

if [ "$IM" = ibus ]; then
    step start ibus
    ibus-daemon --panel=disable --xim=false --replace >"$W/fcitx5.log" 2>&1 &
    pids="$pids $!"
    mozc_listed() { ibus list-engine | grep -q mozc-jp; }
    wait_for 200 mozc_listed || { echo "INNER: ibus did not list mozc"; exit 1; }
    ibus engine mozc-jp
    qtim=ibus
else
    step start fcitx5
    fcitx5 >"$W/fcitx5.log" 2>&1 &
    pids="$pids $!"
    wait_for 200 bus_owned || { echo "INNER: fcitx5 did not come on the bus"; exit 1; }
    qtim=fcitx
fi

step start probe
QT_IM_MODULE=$qtim QT_QPA_PLATFORM=xcb "$PROBE" "$W/prog" >"$W/out.log" 2>"$W/err.log" &
pids="$pids $!"
wait_for 150 has_line '^ADDNAME_AT=' || { echo "INNER: the editor did not show"; exit 1; }
at=$(grep '^ADDNAME_AT=' "$W/out.log" | head -1 | cut -d= -f2)
x=${at% *}
y=${at#* }
step click
xdotool mousemove --sync "$x" "$y" click 1
sleep 1
# Switch the input method on and wait until it is (2 = active). ibus's
# mozc composes from the start (active_on_launch) once its engine is chosen.
step switch on
if [ "$IM" = ibus ]; then
    ibus engine mozc-jp
    sleep 0.5
else
    fcitx5-remote -o
    active() { [ "$(fcitx5-remote)" = 2 ]; }
    wait_for 50 active || { fcitx5-remote -o; wait_for 50 active || { echo "INNER: fcitx5 stayed inactive"; exit 1; }; }
fi
step type
xdotool type --delay 150 tanaka
sleep 1
xdotool key space
sleep 1
xdotool key Return
step wait for commit
wait_for 100 has_line '^COMMIT=' || { echo "INNER: nothing was committed"; exit 1; }
sleep 1
# A composition cancelled with Esc: the reading stays as it was.
step type and cancel
xdotool type --delay 150 taro-
sleep 1
xdotool key Escape
sleep 1
# The boxes whose input method is off: 〒 and 誕生日, with the input method
# still switched on.
for box in ZIP BDAY; do
    at=$(grep "^${box}_AT=" "$W/out.log" | head -1 | cut -d= -f2)
    step "click $box"
    xdotool mousemove --sync "${at% *}" "${at#* }" click 1
    sleep 1
    [ "$IM" = ibus ] || fcitx5-remote -o
    sleep 0.5
    if [ "$box" = ZIP ]; then xdotool type --delay 150 150ka; else xdotool type --delay 150 65; fi
    sleep 1
done
# A telephone box takes what the input method makes of digits and the
# minus key (０３ー１２) as ASCII.
at=$(grep "^ADDTEL_AT=" "$W/out.log" | head -1 | cut -d= -f2)
step "click ADDTEL"
xdotool mousemove --sync "${at% *}" "${at#* }" click 1
sleep 1
[ "$IM" = ibus ] || fcitx5-remote -o
sleep 0.5
xdotool type --delay 150 03-12
sleep 0.5
xdotool key Return
sleep 1
exit 0
EOF

# As root: a PID namespace with its own /proc (mozc checks its server
# through /proc) whose first process stays root, so that it dies with
# unshare, and with it everything the session started; the session itself
# as nobody. As another user: the session as that user.
if [ "$(id -u)" = 0 ]; then
    chown -R 65534:65534 "$WORK"
    AS_USER="setpriv --reuid=65534 --regid=65534 --clear-groups"
    if unshare --pid --fork --kill-child --mount-proc true 2>/dev/null; then
        timeout -k 5 120 unshare --pid --fork --kill-child --mount-proc sh -c '
            '"$AS_USER"' dbus-run-session -- sh "$1/inner.sh" "$1" "$2" "$3" "$4"
            exit $?' sh "$WORK" "$n" "$PROBE" "$IM" > "$WORK/inner.log" 2>&1
    else
        # No namespaces here (a container without the right): the session's
        # own trap ends what it started.
        # shellcheck disable=SC2086
        timeout -k 5 120 $AS_USER dbus-run-session -- sh "$WORK/inner.sh" "$WORK" "$n" "$PROBE" "$IM" > "$WORK/inner.log" 2>&1
    fi
else
    timeout -k 5 120 dbus-run-session -- sh "$WORK/inner.sh" "$WORK" "$n" "$PROBE" "$IM" > "$WORK/inner.log" 2>&1
fi
rc=$?
# A display ended by force leaves its lock behind.
[ -e "/tmp/.X$n-lock" ] && ! kill -0 "$(tr -d ' ' < "/tmp/.X$n-lock")" 2>/dev/null && rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
cat "$WORK/inner.log"
[ $rc = 0 ] || fail "the input-method session ended with $rc"

last() { grep "^$1=" "$WORK/out.log" | tail -1 | cut -d= -f2-; }
kana=$(last TXTKANA)
name=$(last ADDNAME)
committed=$(grep '^COMMIT=' "$WORK/out.log" | cut -d= -f2- | tr -d '\n')
releases=$(grep -c '^RELEASE=' "$WORK/out.log")
echo "committed: $committed"
echo "ADDNAME:   $name"
echo "TXTKANA:   $kana"
echo "key releases seen in ADDNAME: $releases"
[ -n "$committed" ] || fail "the input method committed nothing"
[ "$committed" != tanaka ] || fail "the keys were not composed"
[ "$name" = "$committed" ] || fail "ADDNAME holds '$name', not what was committed ('$committed')"
[ "$kana" = "ﾀﾅｶ" ] || fail "TXTKANA reads '$kana', not ﾀﾅｶ"
grep -q '^TXTKANA=ﾀﾅｶﾀ' "$WORK/out.log" || echo "note: no key of the cancelled composition reached the reading"
echo "ADDNAME after Esc: $name"
tel=$(last ADDTEL)
echo "電話:      $tel"
[ "$tel" = "03-12" ] || fail "電話 holds '$tel', not ASCII 03-12"
zip=$(last ZIP)
bday=$(last BDAY)
echo "〒:        $zip"
echo "誕生日:    $bday"
! grep -q '^ZIP_PREEDIT=\|^BDAY_PREEDIT=' "$WORK/out.log" || fail "a composition reached a box whose input method is off: $(grep 'PREEDIT=' "$WORK/out.log" | grep -v '^PREEDIT' | tr '\n' ' ')"
case "$zip" in 150*) ;; *) fail "〒 holds '$zip', not ASCII 150 first" ;; esac
[ "$bday" = 65 ] || fail "誕生日 holds '$bday', not 65"
echo "PASS"
exit 0
