#!/bin/sh
# The menu entries and the AppStream metadata as the desktop and the
# software centres read them; appstreamcli without the network (the
# screenshots' addresses are not fetched). An error, a warning or an info
# (a missing content rating is only an info) fails; pedantic hints do not.
#
# Usage: metadata_test.sh DIST_DIR   exit 0 pass, 1 fail, 77 skipped
set -u
DIST=$(readlink -f "$1")
. "$(dirname "$0")/../support/testkit.sh"
command -v appstreamcli >/dev/null 2>&1 || skip "appstreamcli is not installed (package appstream)"
command -v desktop-file-validate >/dev/null 2>&1 || skip "desktop-file-validate is not installed (package desktop-file-utils)"
rc=0
out=$(appstreamcli validate --no-net --pedantic "$DIST"/*.metainfo.xml 2>&1) || rc=1
echo "$out"
echo "$out" | grep -q '^[EWI]: ' && rc=1
for f in "$DIST"/*.desktop; do
    out=$(desktop-file-validate "$f" 2>&1)
    [ -z "$out" ] || { echo "$f: $out"; rc=1; }
done
exit $rc
