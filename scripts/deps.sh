#!/bin/sh
# Installs the Debian packages that building, running and testing need,
# when they are missing. Runs as root or through sudo.
set -e
PKGS="cmake make g++ pkg-config
qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-serialport-dev qt6-qpa-plugins
libgl-dev libbenchmark-dev libssl-dev
fonts-noto-cjk fonts-liberation fonts-dejavu-core
xvfb xauth xdotool imagemagick dbus dbus-x11 libxtst-dev
pulseaudio pulseaudio-utils libqt6multimedia6 gstreamer1.0-plugins-base gstreamer1.0-plugins-good sox
python3 poppler-utils qpdf cups printer-driver-cups-pdf
fcitx5 fcitx5-mozc fcitx5-frontend-qt6 ibus ibus-mozc
qt6-translations-l10n
desktop-file-utils"
[ -n "$KV_EXTRA_PKGS" ] && PKGS="$PKGS $KV_EXTRA_PKGS"
missing=""
for p in $PKGS; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends $missing
