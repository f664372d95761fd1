#!/usr/bin/env bash
# The Slurm engine of kelvra batch, on a one-node cluster that this script
# starts and stops: slurmctld and slurmd run as root with auth/none and
# cred/none, linuxproc process tracking and no task plugin, listen on
# 127.0.0.1 alone (without authentication, nothing else may reach them; the
# script checks it), and keep their configuration, state, spool, pid and log
# files in a temporary folder.
# --dry-run writes the job array script and submits nothing; a batch of 30
# runs submitted with --wait equals 30 runs made one by one; a batch whose job
# array is cancelled part way finishes, identical, when the same command is
# given again. At the end `scontrol shutdown` stops both daemons, and the
# script checks that neither is left running. Where a daemon cannot start,
# the test fails with its log.
#   tests/engines/slurm.sh [build folder]
# Environment: PORT (slurmctld's port, slurmd uses PORT+1; default a free
# one), CPUS (the CPUs the node declares; default all).
set -euo pipefail
BUILD=${1:-build}
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/cluster.sh"

reference_runs

# --dry-run: the script and the manifest, nothing submitted.
batch --engine slurm --dry-run --jobs 4 "$WORK/dry" >/dev/null ||
  fail "--dry-run failed"
[ -s "$WORK/dry/batch.sbatch" ] || fail "--dry-run wrote no batch.sbatch"
grep -q "^#SBATCH --array=0-$((RUNS - 1))%4\$" "$WORK/dry/batch.sbatch" ||
  fail "batch.sbatch does not ask for the array 0-$((RUNS - 1))%4"
[ -z "$(squeue -h)" ] || fail "--dry-run submitted a job"
ls "$WORK"/dry/run-* >/dev/null 2>&1 && fail "--dry-run made run folders"

batch --engine slurm --wait "$WORK/whole" || { show_logs; fail "the batch failed"; }
same_runs "$WORK/whole"

# Cancelled part way, then the same command again.
"$KELVRA" batch --quiet --engine slurm --wait --jobs 2 --runs "$RUNS" \
  --first-seed "$FIRST" "${SETS[@]}" "$POP" "$GENS" "$WORK/killed" \
  >/dev/null 2>&1 &
pid=$!
wait_for_finished "$WORK/killed" 5
job=$(squeue -h -o %F | head -n 1)
[ -n "$job" ] || fail "no job array to cancel"
# While the array runs, the same command must not submit it again.
status=0
out=$(batch --engine slurm --wait --jobs 2 "$WORK/killed" 2>&1) || status=$?
[ "$status" -eq 1 ] && [[ $out == *"$job"*"still queued or running"* ]] ||
  fail "a batch whose array still runs was not refused: $status $out"
scancel "$job"
status=0
wait "$pid" || status=$?
[ "$status" -eq 1 ] || fail "a cancelled batch ended with status $status, not 1"
done_then=$(finished_runs "$WORK/killed")
[ "$done_then" -lt "$RUNS" ] || fail "the array ended before it was cancelled"
echo "cancelled with $done_then of $RUNS runs finished"
# The cancelled array must have left the queue (60 s at most) before the
# same command is given again, which would otherwise be refused.
queued=$(squeue -h) || fail "squeue failed"
for _ in $(seq 1 600); do
  [ -z "$queued" ] && break
  sleep 0.1
  queued=$(squeue -h) || fail "squeue failed"
done
[ -z "$queued" ] || { show_logs; fail "the cancelled array is still queued after 60 s:
$queued"; }
batch --engine slurm --wait --jobs 2 "$WORK/killed" ||
  { show_logs; fail "the batch did not finish when resumed"; }
same_runs "$WORK/killed"
grep -q "^#SBATCH --array=.*%2\$" "$WORK/killed/batch.sbatch" ||
  fail "the resumed array is not limited to 2 tasks at once"

stop_cluster
for pid in "$ctld" "$slurmd"; do
  ! kill -0 "$pid" 2>/dev/null || fail "daemon $pid still runs after shutdown"
done
echo "Slurm engine: OK"
