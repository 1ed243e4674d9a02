#!/bin/sh
# Installs the Debian packages that are missing: with "run" (make run) what
# building and running need; with "test" (make test) the test kit too.
# Runs as root or through sudo; waits for another apt run to finish.
# With "deb" (make deb) what building the Debian package needs.
# Usage: sh scripts/deps.sh [run|test|deb]
set -e
MODE=${1:-test}
# Building and running.
RUN_PKGS="cmake make g++ pkg-config
qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-serialport-dev qt6-qpa-plugins
libgl-dev libbenchmark-dev libssl-dev libxtst-dev
fonts-noto-cjk fonts-liberation fonts-dejavu-core
libqt6multimedia6 gstreamer1.0-plugins-base gstreamer1.0-plugins-good
qt6-translations-l10n dbus qt6-wayland
libical-dev tzdata
qtkeychain-qt6-dev libsecret-1-0 libqt6sql6-sqlite"
# Building the Debian package: dpkg-shlibdeps.
DEB_PKGS="dpkg-dev"
# The test kit: a real X server and input methods, a sound server, a
# printing system, PDF tools and the checkers the tests run; clang with
# libFuzzer for the fuzz targets.
TEST_PKGS="xvfb xauth xdotool imagemagick dbus-x11 openbox clang libclang-rt-14-dev
pulseaudio pulseaudio-utils sox
python3 python3-ephem poppler-utils qpdf cups printer-driver-cups-pdf
fcitx5 fcitx5-mozc fcitx5-frontend-qt6 ibus ibus-mozc
desktop-file-utils clang-format
dpkg-dev fakeroot lintian appstream weston
python3-vobject python3-icalendar
radicale apache2-utils apache2 openssl python3-bcrypt
gnome-keyring libsecret-tools"
case "$MODE" in
run) PKGS="$RUN_PKGS" ;;
test) PKGS="$RUN_PKGS $TEST_PKGS" ;;
deb) PKGS="$RUN_PKGS $DEB_PKGS" ;;
*) echo "usage: sh scripts/deps.sh [run|test|deb]" >&2; exit 2 ;;
esac
[ -n "${KV_EXTRA_PKGS:-}" ] && PKGS="$PKGS $KV_EXTRA_PKGS"
missing=""
for p in $PKGS; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        SUDO=sudo
    else
        echo "These Debian packages are missing:$missing" >&2
        echo "Install them as root, then run make again:" >&2
        echo "    su -c 'apt-get install --no-install-recommends$missing'" >&2
        exit 1
    fi
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt run (an unattended upgrade, a package manager window) holds
# the lock: wait for it rather than fail.
LOCKWAIT="-o DPkg::Lock::Timeout=600"
$SUDO apt-get $LOCKWAIT update -q
$SUDO apt-get $LOCKWAIT install -y -q --no-install-recommends $missing
