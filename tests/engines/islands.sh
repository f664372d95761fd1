#!/usr/bin/env bash
# Island runs over MPI, compared file for file with the same run on one
# process: with mpirun on 127.0.0.1 (1, 2 and 4 processes for 4 islands,
# oversubscribed), a run whose process of rank 1 is killed with SIGKILL and
# then resumed with mpirun, one stopped by SIGTERM to its processes and
# resumed on 2 processes, and, given `slurm`, under the one-node Slurm
# cluster of tests/engines/cluster.sh with srun --mpi=pmix and with mpirun
# inside an sbatch allocation.
#   tests/engines/islands.sh [build folder] [slurm]
set -euo pipefail
BUILD=${1:-build}
MODE=${2:-mpirun}
source "$(dirname "$0")/lib.sh"
command -v mpirun >/dev/null || fail "mpirun is not installed (Debian: openmpi-bin)"
# Open MPI refuses root unless told; the tests run as root in CI.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
# Loopback alone, and no warnings about the missing high-speed networks.
export OMPI_MCA_btl=self,vader,tcp OMPI_MCA_btl_tcp_if_include=lo \
  OMPI_MCA_oob_tcp_if_include=lo OMPI_MCA_btl_base_warn_component_unused=0
"$KELVRA" run --help | grep -q -- --islands || fail "kelvra has no --islands"

ISLANDS=4
RUN=(run --quiet --seed 17 --set MaxCreation=4 --set MaxCrossover=9
  --islands "$ISLANDS"
  --migrate every=3,count=6,topology=random,select=random,replace=worst
  --checkpoint-every 3)
SIZE=${SIZE:-1500}
LONG=${LONG:-45}

# The files a run must agree on: all of them, the record without its
# timings, the checkpoint without its seconds and the checksums they enter.
comparable() {
  case $1 in
  *.json) grep -v '_seconds"' "$1" ;;
  *.ckpt) sed -e 2d -e '/^setting wall-seconds /d' -e '/^crc32c /d' "$1" ;;
  *) cat "$1" ;;
  esac
}
same_files() {
  local f name count=0
  for f in "$WORK/one"/*; do
    name=$(basename "$f")
    [ -e "$1/$name" ] || fail "$1 has no $name"
    cmp -s <(comparable "$f") <(comparable "$1/$name") ||
      fail "$1/$name differs from the one-process run's"
    count=$((count + 1))
  done
  [ "$(ls "$1" | wc -l)" -eq "$count" ] || fail "$1 holds other files: $(ls "$1")"
  echo "$1: the $count files of the one-process run"
}

# The summary of the last run says it was shared among $1 processes (one
# process says nothing of them).
processes() {
  if [ "$1" -gt 1 ]; then
    grep -q "$ISLANDS islands on $1 processes" "$WORK/out" ||
      fail "the run was not shared among $1 processes: $(cat "$WORK/out")"
  else
    grep -q "$ISLANDS islands;" "$WORK/out" || fail "summary: $(cat "$WORK/out")"
  fi
}

mkdir -p "$WORK/one"
(cd "$WORK/one" && "$KELVRA" "${RUN[@]}" "$SIZE" "$LONG" run >/dev/null 2>&1) ||
  fail "the one-process run failed"

if [ "$MODE" = mpirun ]; then
  for np in 1 2 4; do
    mkdir -p "$WORK/np$np"
    (cd "$WORK/np$np" && mpirun --oversubscribe -np "$np" \
      "$KELVRA" "${RUN[@]}" "$SIZE" "$LONG" run >"$WORK/out" 2>"$WORK/err") ||
      { cat "$WORK/err" >&2; fail "mpirun -np $np failed"; }
    processes "$np"
    same_files "$WORK/np$np"
  done

  # One process killed: the last checkpoint stays whole, and the run goes
  # on from it.
  mkdir -p "$WORK/killed"
  (cd "$WORK/killed" && exec mpirun --oversubscribe -np "$ISLANDS" \
    "$KELVRA" "${RUN[@]}" "$SIZE" "$LONG" run >/dev/null 2>&1) &
  launcher=$!
  for _ in $(seq 1 600); do
    [ -f "$WORK/killed/run.csv" ] && [ "$(wc -l <"$WORK/killed/run.csv")" -ge 12 ] && break
    sleep 0.05
  done
  victim=""
  for pid in $(pgrep -f -- "--islands $ISLANDS" || true); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null |
      grep -qx OMPI_COMM_WORLD_RANK=1; then victim=$pid; fi
  done
  [ -n "$victim" ] || fail "no process of rank 1 to kill (the run ended first?)"
  kill -KILL "$victim"
  status=0
  wait "$launcher" || status=$?
  [ "$status" -ne 0 ] || fail "mpirun ended well after a process was killed"
  reached=$(($(wc -l <"$WORK/killed/run.csv") - 2))
  [ "$reached" -lt "$LONG" ] || fail "the run ended before it was killed"
  echo "rank 1 killed after generation $reached; mpirun ended with $status"
  (cd "$WORK/killed" && mpirun --oversubscribe -np "$ISLANDS" \
    "$KELVRA" resume --quiet run.ckpt >/dev/null 2>"$WORK/err") ||
    { cat "$WORK/err" >&2; fail "the resumption failed"; }
  same_files "$WORK/killed"

  # SIGTERM to every process of the launch (as scancel sends it; mpirun
  # hands its own on to them too, after a delay of its own): the run stops
  # as on one process, the record saying so, and goes on from its
  # checkpoint on 2 processes.
  mkdir -p "$WORK/stopped"
  (cd "$WORK/stopped" && exec mpirun --oversubscribe -np "$ISLANDS" \
    "$KELVRA" "${RUN[@]}" "$SIZE" "$LONG" run >/dev/null 2>"$WORK/err") &
  launcher=$!
  for _ in $(seq 1 600); do
    [ -f "$WORK/stopped/run.csv" ] && [ "$(wc -l <"$WORK/stopped/run.csv")" -ge 4 ] && break
    sleep 0.05
  done
  ranks=()
  for pid in $(pgrep -f -- "--islands $ISLANDS" || true); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null |
      grep -q '^OMPI_COMM_WORLD_RANK='; then ranks+=("$pid"); fi
  done
  [ "${#ranks[@]}" -eq "$ISLANDS" ] || fail "found ${#ranks[@]} processes of the launch, not $ISLANDS"
  kill -TERM "${ranks[@]}"
  status=0
  wait "$launcher" || status=$?
  [ "$status" -ne 0 ] || fail "mpirun ended well after SIGTERM"
  echo "stopped by SIGTERM; mpirun ended with $status"
  grep -q '"finished": false' "$WORK/stopped/run.json" ||
    { cat "$WORK/err" >&2; tail -2 "$WORK/stopped/run.csv" >&2; fail "the stopped run's record does not say so (mpirun: $status)"; }
  grep -q "stopped by SIGTERM" "$WORK/err" || fail "no stop message: $(cat "$WORK/err")"
  (cd "$WORK/stopped" && mpirun --oversubscribe -np 2 \
    "$KELVRA" resume --quiet run.ckpt >/dev/null 2>"$WORK/err") ||
    { cat "$WORK/err" >&2; fail "the resumption of the stopped run failed"; }
  same_files "$WORK/stopped"
  echo "islands over mpirun: OK"
  exit 0
fi

[ "$MODE" = slurm ] || fail "unknown mode '$MODE': mpirun or slurm"
source "$(dirname "$0")/cluster.sh"
mkdir -p "$WORK/srun"
(cd "$WORK/srun" && srun --mpi=pmix -n "$ISLANDS" \
  "$KELVRA" "${RUN[@]}" "$SIZE" "$LONG" run >"$WORK/out" 2>"$WORK/err") ||
  { cat "$WORK/err" >&2; show_logs; fail "srun --mpi=pmix failed"; }
processes "$ISLANDS"
same_files "$WORK/srun"
mkdir -p "$WORK/sbatch"
cat >"$WORK/sbatch/job.sh" <<JOB
#!/bin/sh
exec mpirun --oversubscribe -np $ISLANDS "$KELVRA" ${RUN[*]} $SIZE $LONG run
JOB
(cd "$WORK/sbatch" && sbatch --wait -n "$ISLANDS" -o job.out -e job.err job.sh >/dev/null) ||
  { cat "$WORK/sbatch/job.err" >&2; show_logs; fail "mpirun under sbatch failed"; }
mv "$WORK/sbatch/job.out" "$WORK/out"
rm "$WORK/sbatch/job.sh" "$WORK/sbatch/job.err"
processes "$ISLANDS"
same_files "$WORK/sbatch"
stop_cluster
echo "islands under Slurm: OK"
