#!/bin/sh
# The long fuzz round: every target explores from its corpus for RUNS
# executions (several targets at once), then prints its figures. New
# inputs go to BUILD/explore/<target>, failing ones to BUILD/findings/;
# the tree's corpus is only read. Exits 1 when any target found a fault:
# add the input to tests/fuzz/corpus/<target>/ with the fault mended.
#
#   sh tests/fuzz/run.sh BUILD RUNS [PARALLEL [SECONDS]]
#
# SECONDS, when given, ends each target after that long even before RUNS
# (the targets that write files run a few thousand inputs a second).
# FUZZ_TARGETS, when set, names the targets to run (default: all).
set -u
BUILD=$1
RUNS=$2
PARALLEL=${3:-$(nproc)}
LIMIT=${4:+-max_total_time=$4}
SRC=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$BUILD/findings" "$BUILD/logs"
TARGETS=${FUZZ_TARGETS:-$(ls "$SRC/corpus")}
for t in $TARGETS; do mkdir -p "$BUILD/explore/$t"; done
# Without the stack of every allocation, which the readers of CP932 text
# make by the field: a quarter of the time of the file targets. A finding
# is found all the same; replayed from the corpus (ctest -L fuzz), it is
# reported with the stacks.
export ASAN_OPTIONS=abort_on_error=1:malloc_context_size=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ISOLATED="$SRC/../../scripts/isolated.sh"
printf "%s\n" $TARGETS | xargs -P "$PARALLEL" -I{} sh -c \
    'sh "$4" "$0/program/fuzz_{}" -runs="$1" $3 -print_final_stats=1 -artifact_prefix="$0/findings/{}-" \
        "$0/explore/{}" "$2/corpus/{}" > "$0/logs/{}.log" 2>&1; echo $? > "$0/logs/{}.rc"' "$BUILD" "$RUNS" "$SRC" "$LIMIT" "$ISOLATED"
status=0
printf '%-15s %12s %10s %8s %s\n' target executions exec/s corpus result
for t in $TARGETS; do
    log="$BUILD/logs/$t.log"
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    corpus=$(ls "$BUILD/explore/$t" | wc -l)
    if [ "$(cat "$BUILD/logs/$t.rc")" = 0 ]; then
        result="no finding"
    else
        result="FOUND: $(grep -m1 -E 'invariant broken|ERROR:' "$log" | cut -c1-160)"
        status=1
    fi
    printf '%-15s %12s %10s %8s %s\n' "$t" "${execs:-0}" "${speed:-0}" "$corpus" "$result"
done
exit $status
