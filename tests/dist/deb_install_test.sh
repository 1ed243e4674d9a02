#!/bin/sh
# The Debian package as a user gets it: built from this build tree with
# CPack, checked by lintian (errors fail; warnings are listed), installed
# into the machine's real /usr with apt-get, each program started from its
# installed path on a fresh user's data folder, and purged again, which
# leaves the user's data. The only test that touches /usr: it runs alone
# (RUN_SERIAL) and always purges what it installed, also on failure.
#
# Usage: deb_install_test.sh BUILD_DIR SOURCE_DIR   exit 0 pass, 1 fail, 77 skipped
set -u
BUILD=$(readlink -f "$1")
SRC=$(readlink -f "$2")
. "$(dirname "$0")/../support/testkit.sh"
[ "$(id -u)" -eq 0 ] || skip "installing the package needs root"
for tool in apt-get dpkg dpkg-deb dpkg-shlibdeps cpack lintian appstreamcli python3; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/deps.sh test)"
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kv-deb.XXXXXX") || exit 1
INSTALLED=0
LOCKWAIT="-o DPkg::Lock::Timeout=600"
cleanup() {
    if [ "$INSTALLED" = 1 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get $LOCKWAIT purge -y -q kivora >"$WORK/purge-again.log" 2>&1 \
            || cat "$WORK/purge-again.log"
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
    echo "FAIL: $*"
    for f in "$WORK"/*.log; do
        [ -s "$f" ] && { echo "--- $(basename "$f")"; tail -30 "$f"; }
    done
    exit 1
}

# A kivora that is already installed is someone else's: leave it alone.
if dpkg-query -W -f='${Status}' kivora 2>/dev/null | grep -q installed || [ -e /usr/bin/kivora ]; then
    fail "a kivora is already installed on this machine; this test installs and purges its own"
fi

echo "--- building the package"
(cd "$WORK" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/pkg") >"$WORK/cpack.log" 2>&1 \
    || fail "cpack did not build the package"
DEB=$(ls "$WORK"/pkg/kivora_*.deb 2>/dev/null | head -1)
[ -n "$DEB" ] || fail "cpack made no kivora_*.deb"
echo "$(basename "$DEB")"
dpkg-deb -f "$DEB" Depends

echo "--- lintian"
lintian --fail-on error --tag-display-limit 0 "$DEB" >"$WORK/lintian.out" 2>&1
lrc=$?
cat "$WORK/lintian.out"
grep -q '^E:' "$WORK/lintian.out" && fail "lintian reports errors"
[ $lrc -eq 0 ] || fail "lintian failed ($lrc)"

# What the package holds, and that it ships nothing under a generic name
# on PATH (the print program and the alarm player live in libexec).
dpkg-deb -c "$DEB" | awk '{print $NF}' | sed 's|^\./|/|' >"$WORK/contents"
for f in /usr/bin/kivora /usr/bin/mesira /usr/libexec/kivora/alarm /usr/libexec/kivora/print \
         /usr/libexec/kivora/ALARM.WAV /usr/share/kivora/KV.INI /usr/share/kivora/syuku.dat \
         /usr/share/kivora/help.TXT /usr/share/kivora/POSTAL.DAT /usr/share/applications/kivora.desktop \
         /usr/share/applications/mesira.desktop /usr/share/icons/hicolor/48x48/apps/kivora.png \
         /usr/share/man/man1/kivora.1.gz /usr/share/man/man1/mesira.1.gz \
         /usr/share/doc/kivora/copyright /usr/share/metainfo/jp.kivora.kivora.metainfo.xml; do
    grep -qx "$f" "$WORK/contents" || fail "the package lacks $f"
done
grep -E '^/usr/bin/(print|alarm)$' "$WORK/contents" && fail "the package puts print or alarm on PATH"
# The sync and iCalendar module in the package's own lib folder, off the
# linker's search path.
grep -qE '^/usr/lib/(.*/)?kivora/libkvexchange\.so$' "$WORK/contents" || fail "the package lacks the exchange module"
grep -qE '^/usr/lib/(.*/)?kivora/libkvserial\.so$' "$WORK/contents" || fail "the package lacks the serial module"
dpkg-deb -f "$DEB" Depends | grep -q 'pulseaudio | pipewire-pulse' || fail "Depends lacks the sound server"
dpkg-deb -f "$DEB" Depends | grep -q 'fonts-noto-cjk' || fail "Depends lacks the Japanese fonts"
dpkg-deb -f "$DEB" Depends | grep -q 'libqt6widgets6' || fail "Depends lacks the shared libraries (dpkg-shlibdeps)"

# The metadata as installed: its launchable names a menu entry the package
# holds.
dpkg-deb -x "$DEB" "$WORK/tree" || fail "dpkg-deb could not unpack the package"
appstreamcli validate-tree --no-net "$WORK/tree" >"$WORK/appstream.log" 2>&1 \
    || fail "the installed AppStream metadata does not validate"

echo "--- apt-get install"
INSTALLED=1
DEBIAN_FRONTEND=noninteractive apt-get $LOCKWAIT install -y -q --no-install-recommends "$DEB" >"$WORK/install.log" 2>&1 \
    || fail "apt-get install failed"
dpkg-query -W -f='${Status}' kivora | grep -q "install ok installed" || fail "dpkg does not list kivora as installed"

# A fresh user: HOME and XDG folders of its own (isolated.sh made them),
# started from elsewhere, with only the system's directories on PATH.
DATA="$XDG_DATA_HOME/kivora"
[ ! -e "$DATA" ] || fail "the fresh user already has $DATA"
mkdir -p "$WORK/cwd"
cd "$WORK/cwd" || exit 1
export PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled:
run() { # NAME COMMAND...: the program must end by itself with 0
    name=$1; shift
    timeout 60 env "$@" >"$WORK/$name.log" 2>&1
    rc=$?
    [ $rc -eq 0 ] || fail "$name ended with $rc"
}

echo "--- kivora from PATH"
[ "$(command -v kivora)" = /usr/bin/kivora ] || fail "kivora is not /usr/bin/kivora on PATH"
run kivora KV_BENCH_EXIT_ON_SHOW=1 kivora
[ -f "$DATA/KV.INI" ] || fail "kivora did not seed $DATA from /usr/share/kivora"
cmp -s "$DATA/syuku.dat" /usr/share/kivora/syuku.dat || fail "the seeded syuku.dat differs from the shipped one"
[ -e "$DATA/POSTAL.DAT" ] && fail "the postal-code table was copied into $DATA instead of read where it is installed"
run kivora-minimized KV_BENCH_EXIT_ON_SHOW=1 kivora --minimized

echo "--- iCalendar out through the installed module"
run kivora-ical -u LD_LIBRARY_PATH kivora --export-ical "$WORK/cal.ics"
grep -q 'BEGIN:VCALENDAR' "$WORK/cal.ics" || fail "kivora --export-ical wrote no calendar"

echo "--- mesira from PATH"
run mesira KV_BENCH_EXIT_ON_SHOW=1 mesira

echo "--- the alarm player"
run alarm /usr/libexec/kivora/alarm 1

echo "--- the print program with two addresses to print"
python3 - "$DATA" "$SRC/tests/support" <<'PY' || fail "could not write the print fixture"
import sys
sys.path.insert(0, sys.argv[2])
from addressrecords import record
d = sys.argv[1]
names = ['宛名 太郎', '宛名 花子']
with open(d + '/KVADR.DAT', 'wb') as f:
    for n in names:
        f.write(record({'name': n, 'kana': 'ｱﾃﾅ', 'zip': '100001', 'address1': '東京都千代田区千代田1-1',
                        'groups': '1000000000'}))
with open(d + '/LIST.TMP', 'wb') as f:
    for i, n in enumerate(names):
        f.write((n.ljust(40) + str(i + 1)).encode('cp932') + b'\r\n')
PY
run print KV_BENCH_EXIT_ON_SHOW=1 /usr/libexec/kivora/print

echo "--- apt-get purge"
cp "$DATA/KV.INI" "$WORK/KV.INI.before"
DEBIAN_FRONTEND=noninteractive apt-get $LOCKWAIT purge -y -q kivora >"$WORK/purge.log" 2>&1 || fail "apt-get purge failed"
INSTALLED=0
for f in /usr/bin/kivora /usr/bin/mesira /usr/libexec/kivora /usr/share/kivora /usr/share/applications/kivora.desktop; do
    [ ! -e "$f" ] || fail "$f is left after the purge"
done
cmp -s "$DATA/KV.INI" "$WORK/KV.INI.before" || fail "the purge changed the user's KV.INI"
[ -f "$DATA/KVADR.DAT" ] || fail "the purge removed the user's data"
echo "PASS"
exit 0
