#!/usr/bin/env bash
# The local engine of kelvra batch: a batch of 30 runs equals 30 runs made
# one by one with the same seeds; a batch killed part way (the batch and its
# runs, by SIGKILL) and started again with the same command finishes with
# every run identical; the statistics read the batch; relative data files
# reach every run, also when the batch is given again from another folder.
#   tests/engines/local.sh [build folder]
set -euo pipefail
BUILD=${1:-build}
source "$(dirname "$0")/lib.sh"

reference_runs

batch --jobs 2 "$WORK/whole" || fail "the batch failed"
same_runs "$WORK/whole"

# Killed part way: the batch in a process group of its own, so that one
# SIGKILL ends it and every run it started.
setsid "$KELVRA" batch --quiet --jobs 2 --runs "$RUNS" --first-seed "$FIRST" \
  "${SETS[@]}" "$POP" "$GENS" "$WORK/killed" >/dev/null 2>&1 &
pid=$!
wait_for_finished "$WORK/killed" 5
kill -KILL -- -"$pid"
wait "$pid" 2>/dev/null || true
wait_for_session "$pid"
done_then=$(finished_runs "$WORK/killed")
[ "$done_then" -lt "$RUNS" ] || fail "the batch ended before it was killed"
echo "killed with $done_then of $RUNS runs finished"
batch --jobs 2 "$WORK/killed" || fail "the batch did not finish when resumed"
same_runs "$WORK/killed"

# Again: nothing left to run, nothing changed (the records' times to the
# nanosecond, as a run of these takes well under a second).
before=$(stat -c '%n %.9Y' "$WORK"/killed/run-*/run.json)
batch --jobs 2 "$WORK/killed" >/dev/null || fail "a finished batch failed"
[ "$before" = "$(stat -c '%n %.9Y' "$WORK"/killed/run-*/run.json)" ] ||
  fail "a finished batch ran again"

"$KELVRA" stats --json "$WORK/stats.json" "$WORK/killed" >/dev/null
grep -q "\"runs\": $RUNS" "$WORK/stats.json" || fail "stats did not read $RUNS runs"
relative_files --jobs 2
echo "local engine: OK"
