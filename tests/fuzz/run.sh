#!/bin/sh
# The long fuzz round: every target explores from its corpus for RUNS
# executions, then prints its figures. New inputs go to
# BUILD/explore/<target>, failing ones to BUILD/findings/; the tree's
# corpus is only read. Exits 1 when any target found a fault: add the
# input to tests/fuzz/corpus/<target>/ with the fault mended.
#
#   sh tests/fuzz/run.sh BUILD RUNS [CORES [SECONDS]]
#
# CORES (default: all) are shared out among the targets: FUZZ_FORK of
# them work on one target at once (libFuzzer's -fork, each worker a
# process of its own; default 1, one process per target), and
# CORES / FUZZ_FORK targets run side by side. The executions figure of a
# forked target is the sum over all its workers, as the forking process
# counts them; a finding in any worker ends the target and fails the
# round. SECONDS, when given, ends each target after that long even
# before RUNS. FUZZ_TARGETS, when set, names the targets to run (default:
# all).
set -u
BUILD=$1
RUNS=$2
CORES=${3:-$(nproc)}
LIMIT=${4:+-max_total_time=$4}
FORK=${FUZZ_FORK:-1}
[ "$FORK" -ge 1 ] 2>/dev/null || FORK=1
[ "$FORK" -le "$CORES" ] || FORK=$CORES
PARALLEL=$((CORES / FORK))
[ "$PARALLEL" -ge 1 ] || PARALLEL=1
FORKARG=
[ "$FORK" -gt 1 ] && FORKARG=-fork=$FORK
SRC=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$BUILD/findings" "$BUILD/logs"
# Findings of earlier rounds are not this round's.
touch "$BUILD/logs/round.start"
TARGETS=${FUZZ_TARGETS:-$(ls "$SRC/corpus")}
for t in $TARGETS; do
    mkdir -p "$BUILD/explore/$t"
    rm -f "$BUILD/logs/$t.rc" "$BUILD/logs/$t.time"
done
# Without the stack of every allocation, which the readers of CP932 text
# make by the field: a quarter of the time of the file targets. A finding
# is found all the same; replayed from the corpus (ctest -L fuzz), it is
# reported with the stacks.
export ASAN_OPTIONS=abort_on_error=1:malloc_context_size=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ISOLATED="$SRC/../../scripts/isolated.sh"
printf "%s\n" $TARGETS | xargs -P "$PARALLEL" -I{} sh -c \
    'start=$(date +%s)
     sh "$4" "$0/program/fuzz_{}" -runs="$1" $3 $5 -print_final_stats=1 -artifact_prefix="$0/findings/{}-" \
        "$0/explore/{}" "$2/corpus/{}" > "$0/logs/{}.log" 2>&1; echo $? > "$0/logs/{}.rc"
     echo $(($(date +%s) - start)) > "$0/logs/{}.time"' "$BUILD" "$RUNS" "$SRC" "$LIMIT" "$ISOLATED" "$FORKARG"
status=0
printf '%-15s %12s %10s %6s %8s %s\n' target executions exec/s cores corpus result
for t in $TARGETS; do
    log="$BUILD/logs/$t.log"
    if [ "$FORK" -gt 1 ]; then
        # The forking process adds up its workers' executions in its lines
        # "#N: cov: ..."; its own exec/s is that of the last job only.
        execs=$(sed -n 's/^#\([0-9]*\): cov:.* job: .*/\1/p' "$log" | tail -1)
        secs=$(cat "$BUILD/logs/$t.time" 2>/dev/null)
        speed=$(( ${execs:-0} / (${secs:-1} > 0 ? ${secs:-1} : 1) ))
    else
        execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    fi
    corpus=$(ls "$BUILD/explore/$t" | wc -l)
    # An input slower than ten seconds is kept there too, as no finding.
    found=$(find "$BUILD/findings" -name "$t-*" ! -name "$t-slow-unit-*" -newer "$BUILD/logs/round.start" | wc -l)
    if [ "$(cat "$BUILD/logs/$t.rc" 2>/dev/null)" = 0 ] && [ "$found" = 0 ]; then
        result="no finding"
    else
        what=$(grep -m1 -E 'invariant broken|ERROR:|CRASH' "$log" | cut -c1-160)
        result="FOUND: ${what:-exit $(cat "$BUILD/logs/$t.rc" 2>/dev/null), $found in $BUILD/findings}"
        status=1
    fi
    printf '%-15s %12s %10s %6s %8s %s\n' "$t" "${execs:-0}" "${speed:-0}" "$FORK" "$corpus" "$result"
done
exit $status
