#!/usr/bin/env bash
# Times whole runs of the commit REF against the working tree, in one
# sitting: builds both in Release in folders of their own under the build
# tree, compiles bench/run_driver.cc against each, then runs the whole-run
# cases alternating between the two builds, REPS times each, and prints the
# medians and the ratios: the built-in problem's runs, then whole runs of
# koza-1, of `data` on a CSV file of 100,000 rows that the script writes,
# of the 11-multiplexer and of even-5 parity. Then the evaluation benchmark (bench/evaluator_bench.cc), built
# against each tree too, is run alternating, and its node-case rates on
# bred trees at 1,000 and 100,000 cases are compared (medians of REPS
# runs, at most 3).
#   bench/compare.sh REF [REPS, default 7] [build folder, default build]
# JOBS (default 4) sets the parallel build jobs.
# Each run is one process: wall time of the run itself, peak resident
# memory of the process, node-case evaluations per second (on wall time),
# and the run's CPU time, which shows how much of the wall time it had a
# processor when the machine is busy (the load average is printed too). Each
# driver keeps the processor busy for half a second before its run
# (GP_WARMUP_MS), so that a short run is timed at the processor's full
# speed rather than the lower one it starts at after resting. The count of
# node-case evaluations comes from the working tree's build (a tree that
# does not count them, like an older commit, does the same work for the same
# seed, since the runs are byte-identical).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ref=${1:?usage: bench/compare.sh REF [REPS] [build folder]}
reps=${2:-7}
build=${3:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
out="$build/compare"
jobs=${JOBS:-4}
cxx=${CXX:-c++}
flags=(-std=c++17 -O3 -DNDEBUG)
seed=1
# population generations
cases=("500 51" "5000 11" "50000 11")
# label|population generations problem settings...
data100k="$out/data-100000.csv"
problem_cases=("koza-1|500 51 koza-1"
  "data-100k|500 11 data file=$data100k functions=+,-,*,%"
  "mux-11|500 51 multiplexer-11" "parity-5|500 51 even-5-parity")

mkdir -p "$out"
refsha=$(git -C "$root" rev-parse --short "$ref")

# The reference commit, exported (no worktree, no checkout), built in Release.
rm -rf "$out/ref-src"
mkdir -p "$out/ref-src"
git -C "$root" archive "$refsha" | tar -x -C "$out/ref-src"
cmake -S "$out/ref-src" -B "$out/ref-build" -DCMAKE_BUILD_TYPE=Release \
  -DGP_BUILD_TESTS=OFF -DGP_BUILD_BENCHMARKS=OFF >/dev/null
# Only the libraries the driver links: the older layout has one kernel
# library, gp_kernel.
if grep -q 'add_library(gp_kernel' "$out/ref-src/CMakeLists.txt"; then
  reftargets=(gp_kernel)
else
  reftargets=(kelvra_app kelvra_problem kelvra_kernel)
fi
cmake --build "$out/ref-build" -j "$jobs" --target "${reftargets[@]}" >/dev/null
# The working tree, built in Release.
cmake -S "$root" -B "$out/new-build" -DCMAKE_BUILD_TYPE=Release \
  -DGP_BUILD_TESTS=OFF -DGP_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$out/new-build" -j "$jobs" \
  --target kelvra_app kelvra_problem kelvra_kernel >/dev/null

# The same driver and evaluation benchmark against each tree.
libs() {
  local dir=$1 names=() lib
  for lib in kelvra_problem kelvra_app kelvra_kernel gp_kernel; do
    [ -f "$dir/lib$lib.a" ] && names+=("$dir/lib$lib.a")
  done
  echo "${names[@]}"
}
# shellcheck disable=SC2046
"$cxx" "${flags[@]}" -I "$out/ref-src" -I "$out/ref-build/generated" \
  "$root/bench/run_driver.cc" $(libs "$out/ref-build") -o "$out/driver-ref"
# shellcheck disable=SC2046
"$cxx" "${flags[@]}" -I "$root" -I "$out/new-build/generated" \
  "$root/bench/run_driver.cc" $(libs "$out/new-build") -o "$out/driver-new"

# shellcheck disable=SC2046
"$cxx" "${flags[@]}" -I "$out/ref-src" -I "$out/ref-build/generated" \
  "$root/bench/evaluator_bench.cc" $(libs "$out/ref-build") \
  -lbenchmark_main -lbenchmark -lpthread -o "$out/eval-ref"
# shellcheck disable=SC2046
"$cxx" "${flags[@]}" -I "$root" -I "$out/new-build/generated" \
  "$root/bench/evaluator_bench.cc" $(libs "$out/new-build") \
  -lbenchmark_main -lbenchmark -lpthread -o "$out/eval-new"
# 100,000 rows of two variables in [-1, 1] and a polynomial of them.
awk 'BEGIN { print "x1,x2,y"; for (i = 0; i < 100000; i++) {
  a = (i % 1000) / 500 - 1; b = ((i * 7919) % 1000) / 500 - 1
  printf "%.17g,%.17g,%.17g\n", a, b, a * a * b + a - 0.5 * b } }' >"$data100k"

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "reference $refsha against the working tree ($(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD || echo ', modified')), seed $seed, $reps runs each, alternating"
printf '%-10s %9s %9s %8s %9s %9s %8s %8s %8s %10s %10s\n' case ref_s new_s speedup ref_cpu new_cpu cpu_x ref_MB new_MB ref_Mnc/s new_Mnc/s
# Times the whole run of POPULATION GENERATIONS [SETTINGS...] REPS times on
# each build, alternating, and prints its row under LABEL.
time_runs() {
  local label=$1 population=$2 generations=$3
  shift 3
  : >"$out/ref.txt"
  : >"$out/new.txt"
  for ((i = 0; i < reps; i++)); do
    "$out/driver-ref" "$population" "$generations" "$seed" "$@" >>"$out/ref.txt"
    "$out/driver-new" "$population" "$generations" "$seed" "$@" >>"$out/new.txt"
  done
  local rt nt rm nm rc nc count
  rt=$(cut -d' ' -f1 "$out/ref.txt" | median)
  nt=$(cut -d' ' -f1 "$out/new.txt" | median)
  rm=$(cut -d' ' -f2 "$out/ref.txt" | median)
  nm=$(cut -d' ' -f2 "$out/new.txt" | median)
  rc=$(cut -d' ' -f4 "$out/ref.txt" | median)
  nc=$(cut -d' ' -f4 "$out/new.txt" | median)
  count=$(head -n1 "$out/new.txt" | cut -d' ' -f3)
  awk -v c="$label" -v rt="$rt" -v nt="$nt" -v rc="$rc" -v nc="$nc" -v rm="$rm" \
    -v nm="$nm" -v n="$count" 'BEGIN {
    printf "%-10s %9.4f %9.4f %7.2fx %9.4f %9.4f %7.2fx %8.1f %8.1f %10.1f %10.1f\n",
      c, rt, nt, rt / nt, rc, nc, rc / nc, rm / 1024, nm / 1024, n / rt / 1e6, n / nt / 1e6 }'
}

for c in "${cases[@]}"; do
  set -- $c
  time_runs "$1x$2" "$1" "$2"
done

# Whole runs of benchmark problems, alternating likewise.
for c in "${problem_cases[@]}"; do
  # shellcheck disable=SC2086
  time_runs "${c%%|*}" ${c#*|}
done

# Evaluation on bred trees (bench/evaluator_bench.cc): node-case rates in
# G/s, medians of up to 3 runs of each build, alternating.
echo
echo "evaluation on bred trees, node-case evaluations (G/s):"
printf '%-28s %9s %9s %8s\n' benchmark ref_G/s new_G/s speedup
filter='BM_Bred(Data|CaseProblem)/(1000|100000)/'
: >"$out/eval-ref.csv"
: >"$out/eval-new.csv"
for ((i = 0; i < (reps < 3 ? reps : 3); i++)); do
  for side in ref new; do
    "$out/eval-$side" --benchmark_filter="$filter" --benchmark_format=csv \
      2>/dev/null | grep '^"BM_' >>"$out/eval-$side.csv"
  done
done
for name in $(cut -d, -f1 "$out/eval-new.csv" | sort -u | tr -d '"'); do
  r=$(grep "^\"$name\"," "$out/eval-ref.csv" | cut -d, -f7 | median)
  n=$(grep "^\"$name\"," "$out/eval-new.csv" | cut -d, -f7 | median)
  awk -v c="$name" -v r="$r" -v n="$n" 'BEGIN {
    printf "%-28s %9.3f %9.3f %7.2fx\n", c, r / 1e9, n / 1e9, n / r }'
done

# Creation (0 generations) grows with the population in the working tree
# alone: the reference's duplicate test is quadratic, and would take hours
# at these sizes. Medians of 3 runs, and the ratio to the size before.
echo
echo "working tree only, 0 generations (creation, one evaluation, the report):"
printf '%-10s %9s %9s %8s %8s\n' case new_s new_cpu ratio new_MB
previous=
for size in 250000 500000 1000000; do
  : >"$out/new.txt"
  for ((i = 0; i < 3; i++)); do
    "$out/driver-new" "$size" 0 "$seed" >>"$out/new.txt"
  done
  nt=$(cut -d' ' -f1 "$out/new.txt" | median)
  nc=$(cut -d' ' -f4 "$out/new.txt" | median)
  nm=$(cut -d' ' -f2 "$out/new.txt" | median)
  awk -v c="${size}x0" -v nt="$nt" -v nc="$nc" -v nm="$nm" -v p="$previous" 'BEGIN {
    printf "%-10s %9.4f %9.4f %8s %8.1f\n", c, nt, nc,
      p == "" ? "-" : sprintf("%.2fx", nt / p), nm / 1024 }'
  previous=$nt
done
