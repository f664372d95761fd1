#!/usr/bin/env bash
# What taking turns costs an island run: the built-in problem with the
# default parameters, 50 generations, on one core (taskset -c CORE), each
# command REPS times in turn; prints the median wall seconds of each.
#   bench/islands_time.sh [build folder] [reps] [core]
set -euo pipefail
BUILD=${1:-build}
REPS=${2:-5}
CORE=${3:-0}
KELVRA=$(cd "$BUILD" && pwd)/tools/kelvra/kelvra
WORK=$(mktemp -d -t kelvra-islands.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
labels=("one population of 40000" "4 islands of 10000, every=5,count=100"
  "one population of 10000" "--islands 1 of 10000")
commands=("run -q --seed 3 40000 50 a"
  "run -q --seed 3 --islands 4 --migrate every=5,count=100 10000 50 b"
  "run -q --seed 3 10000 50 c"
  "run -q --seed 3 --islands 1 10000 50 d")
declare -A times
for _ in $(seq 1 "$REPS"); do
  for i in "${!commands[@]}"; do
    start=$(date +%s.%N)
    # shellcheck disable=SC2086
    taskset -c "$CORE" "$KELVRA" ${commands[$i]} >/dev/null 2>&1
    times[$i]+="$(echo "$(date +%s.%N) - $start" | bc) "
  done
done
for i in "${!commands[@]}"; do
  median=$(tr ' ' '\n' <<<"${times[$i]}" | grep . | sort -n |
    awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}')
  printf '%-40s %.3f s\n' "${labels[$i]}" "$median"
done
