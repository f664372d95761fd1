#!/usr/bin/env bash
# Times whole runs of the kelvra program of a Release build on 1, 2, 4 and 8
# threads (kelvra run --threads), REPS times each, alternating the counts,
# and prints the median wall time, the speed-up on one thread, and the
# node-case evaluations per second (on wall time); then checks that every
# count wrote the files of one thread. The runs:
# - data-gen: `data` on 100,000 rows that the script writes (five inputs
#   uniform in [-1, 1], the target x1 x2 + sin(x3) + 0.5 x4^2, the functions
#   + - * %), the generational loop, population 500, 50 generations;
# - data-steady: the same in the kernel's steady-state loop, 20 generations,
#   where one program's cases are split among the threads;
# - data-nsga2: the same in the NSGA-II loop, 50 generations, whose
#   offspring are bred on one thread and then measured on the threads;
# - builtin-gen: the built-in problem, the generational loop, population
#   50,000, 11 generations.
# Then a batch: RUNS data-gen runs of 10,000 rows on JOBS jobs of one thread,
# and the mean use of the processors it had (CPU time over wall time times
# JOBS).
#   bench/threads.sh [REPS, default 5] [build folder, default build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reps=${1:-5}
build=${2:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
kelvra="$build/tools/kelvra/kelvra"
[ -x "$kelvra" ] || { echo "no $kelvra: build it first (Release)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 - <<'PY'
import math, random
r = random.Random(1)
for rows, name in ((100000, "big.csv"), (10000, "small.csv")):
    with open(name, "w") as f:
        f.write("x1,x2,x3,x4,x5,y\n")
        for _ in range(rows):
            x = [r.uniform(-1, 1) for _ in range(5)]
            y = x[0] * x[1] + math.sin(x[2]) + 0.5 * x[3] ** 2
            f.write(",".join(repr(v) for v in x + [y]) + "\n")
PY
data=(--problem data --problem-set "file=$work/big.csv" --problem-set "functions=+,-,*,%")
declare -A runs=(
  [data-gen]="${data[*]} --breed loop=generational 500 50"
  [data-steady]="${data[*]} 500 20"
  [data-nsga2]="${data[*]} --breed loop=nsga2 500 50"
  [builtin-gen]="--breed loop=generational 50000 11"
)
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); processors: $(nproc)"
printf "%-12s %7s %9s %8s %12s\n" run threads wall_s speedup node_case/s
for name in data-gen data-steady data-nsga2 builtin-gen; do
  declare -A times=()
  for ((r = 0; r < reps; ++r)); do
    for t in 1 2 4 8; do
      mkdir -p "$name-$t"
      start=$(date +%s.%N)
      # shellcheck disable=SC2086
      (cd "$name-$t" && "$kelvra" run --quiet --seed 1 --threads "$t" ${runs[$name]} r \
        > /dev/null 2>&1)
      end=$(date +%s.%N)
      times[$t]+="$(echo "$end - $start" | bc) "
    done
  done
  nodes=$(grep -o '"node_case_evaluations": [0-9]*' "$name-1/r.json" | grep -o '[0-9]*$')
  one=""
  for t in 1 2 4 8; do
    median=$(echo "${times[$t]}" | tr ' ' '\n' | grep . | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    [ -z "$one" ] && one=$median
    printf "%-12s %7s %9.3f %8.2f %12.3g\n" "$name" "$t" "$median" \
      "$(echo "$one / $median" | bc -l)" "$(echo "$nodes / $median" | bc -l)"
    for f in r.dat rb.dat r.csv; do
      cmp -s "$name-1/$f" "$name-$t/$f" || echo "$name: $f differs on $t threads"
    done
  done
  unset times
done
jobs=${JOBS:-8}
count=${RUNS:-24}
start=$(date +%s.%N)
/usr/bin/time -o "$work/time.txt" -f "%U %S" "$kelvra" batch --quiet \
  --runs "$count" --first-seed 1 --jobs "$jobs" --problem data \
  --problem-set "file=$work/small.csv" --breed loop=generational 500 30 batch \
  > /dev/null 2>&1 || true
cpu=$(tail -1 "$work/time.txt")
end=$(date +%s.%N)
wall=$(echo "$end - $start" | bc)
echo "batch of $count runs on $jobs jobs: wall ${wall}s, CPU $(echo "$cpu" | awk '{print $1 + $2}')s," \
  "mean use $(echo "$cpu" | awk -v w="$wall" -v j="$jobs" '{printf "%.0f%%", 100 * ($1 + $2) / (w * j)}') of $jobs processors"
