#!/bin/sh
# The long reliability round: KILLS kills of every writer (several writers
# at once), the full-disk round, and APPENDS rounds from each of two
# programs writing one folder at once; the figures of each, and exit 1 when
# any file was torn, any record archived twice, any temporary left after
# the next start, any append, entry or key lost.
#
#   sh tests/harness/stress.sh BUILD KILLS APPENDS [PARALLEL]
#
# STRESS_WRITERS, a regular expression matched against whole writer names
# (`kv_append_helper list`), limits every round to those writers: the
# kills, the full-disk rows and the two-program rows that have one of them
# (e.g. STRESS_WRITERS='vcard-.*|ical-.*').
set -u
BUILD=$1
KILLS=$2
APPENDS=$3
PARALLEL=${4:-$(nproc)}
T="$BUILD/tests"
LOGS="$BUILD/stress"
# Every run with HOME and every XDG folder of its own, like every test.
ISOLATED="$(cd "$(dirname "$0")/../.." && pwd)/scripts/isolated.sh"
rm -rf "$LOGS" && mkdir -p "$LOGS"
# A thousand kills of a slow writer take longer than QtTest's five minutes.
export QTEST_FUNCTION_TIMEOUT=7200000
export KV_HARNESS_WRITERS="${STRESS_WRITERS:-}"
status=0
"$T/kv_append_helper" list | grep -E -x "${STRESS_WRITERS:-.*}" | xargs -P "$PARALLEL" -I{} sh -c \
    'KV_HARNESS_WRITER={} KV_HARNESS_KILLS="$1" sh "$3" "$0/harness_kill" > "$2/kill-{}.log" 2>&1 || echo {} >> "$2/failed"' \
    "$T" "$KILLS" "$LOGS" "$ISOLATED"
echo "== kill -9 during every writer ($KILLS kills each)"
grep -h 'QINFO' "$LOGS"/kill-*.log | sed 's/^.*) //'
[ -s "$LOGS/failed" ] && { echo "faults (the first of each writer):"; grep -h -E '^FAIL!|^(kill|cut at) ' "$LOGS"/kill-*.log | cut -c1-300; status=1; }
echo "== every writer on a full disk"
if sh "$ISOLATED" "$T/harness_fulldisk" > "$LOGS/fulldisk.log" 2>&1; then
    grep -h 'Totals' "$LOGS/fulldisk.log"
else
    grep -h 'FAIL!' "$LOGS/fulldisk.log" | cut -c1-300; grep -h 'Totals' "$LOGS/fulldisk.log"; status=1
fi
echo "== programs writing at once ($APPENDS rounds each)"
KV_HARNESS_APPENDS="$APPENDS" sh "$ISOLATED" "$T/harness_twowriters" > "$LOGS/twowriters.log" 2>&1 || status=1
grep -h 'QINFO' "$LOGS/twowriters.log" | sed 's/^.*) //'
grep -h 'FAIL!' "$LOGS/twowriters.log" | cut -c1-300
exit $status
