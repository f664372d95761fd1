#!/usr/bin/env bash
# Makes the results table of docs/benchmarks.md: for each problem a batch of
# seeded runs (kelvra batch), its statistics (kelvra stats), a summary in
# docs/benchmarks/results/PROBLEM.json, and the table from all the summaries.
#
#   tools/benchmark_table.sh [options] [PROBLEM ...]
#     -k KELVRA     the program (default build/tools/kelvra/kelvra)
#     -o DIR        where the batches go (default build-table)
#     -j JOBS       runs at once (default 8)
#     -r RUNS       runs per problem (default 100; 30 for the Korns problems)
#     -t            only the table, from the committed summaries
#     -s SEED       the first seed (default 1); with another, the summaries
#                   go to a folder of their own, DIR-seeds-SEED
#     -e N          each run's checkpoint interval (default 10; 0 for none):
#                   a batch stopped part way goes on from its runs'
#                   checkpoints, at a fraction of the cost of one a
#                   generation
#     -c koza       run the batches under Koza's settings instead (below),
#                   their summaries in docs/benchmarks/results-koza/
#     -c scaled     run the regression problems' batches with linear
#                   scaling (--problem-set scaling=linear), their summaries
#                   in docs/benchmarks/results-scaled/
#     -c ecj        run the problems ECJ's runs were compared on under ECJ's
#                   Koza settings (below), their summaries in
#                   docs/benchmarks/results-ecj/
#
# Without PROBLEMs, every problem of `kelvra problems` but data. A batch
# already in DIR is taken up where it stopped (kelvra batch skips the runs
# that finished). Settings: population 500 (multiplexer-11: 4,000, Koza's),
# 51 generations, seeds 1 ... R, ramped half-and-half creation and the rest
# of the default gp.ini (below), and each problem's own parameters. Koza's
# settings breed the same problems generationally, with over-selection for
# populations of 1,000 and more and fitness-proportionate selection below,
# 90% crossover and 10% reproduction. ECJ's settings: generations 0 to 50,
# generational, tournaments of 7, 90% crossover (both offspring, Koza's
# 90% function points, after one try an offspring too deep its parent's
# copy and the other kept) and 10% reproduction, ramped half-and-half from
# 2 to 6 levels with each member's method and depth drawn (creation=random),
# 17 levels at most (MaxCreation 5, MaxCrossover 16 here); regression
# succeeds by hits, koza-1 and nguyen-7 draw their cases per run, and the
# ant has 600 of ECJ's moves (599 steps: an ECJ move that reaches its limit
# eats nothing).
set -euo pipefail
cd "$(dirname "$0")/.."

kelvra=build/tools/kelvra/kelvra
out=build-table
jobs=8
runs=
table_only=no
settings=default
checkpoints=10
first_seed=1
while getopts "k:o:j:r:tc:e:s:" option; do
  case $option in
    k) kelvra=$OPTARG ;;
    o) out=$OPTARG ;;
    j) jobs=$OPTARG ;;
    r) runs=$OPTARG ;;
    t) table_only=yes ;;
    c) settings=$OPTARG ;;
    e) checkpoints=$OPTARG ;;
    s) first_seed=$OPTARG ;;
    *) sed -n '2,31p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

case $settings in
  default) results=docs/benchmarks/results ;;
  koza) results=docs/benchmarks/results-koza; out=$out/koza ;;
  scaled) results=docs/benchmarks/results-scaled; out=$out/scaled ;;
  ecj) results=docs/benchmarks/results-ecj; out=$out/ecj ;;
  *) echo "-c takes koza, scaled or ecj" >&2; exit 2 ;;
esac
if [ "$first_seed" != 1 ]; then
  results=$results-seeds-$first_seed
  out=$out-seeds-$first_seed
fi
koza_results=docs/benchmarks/results-koza
scaled_results=docs/benchmarks/results-scaled
ecj_results=docs/benchmarks/results-ecj
population=500
generations=51
# The kernel's defaults, stated here so that a gp.ini in the working
# directory does not change the table.
ini=(--set CreationType=2 --set MaxCreation=6 --set MaxCrossover=17
     --set Mutation=0)
ecj_problems=(multiplexer-6 multiplexer-11 koza-1 even-3-parity
              even-4-parity even-5-parity santa-fe-ant nguyen-7 keijzer-6
              pagie-1)
if [ "$settings" = ecj ]; then
  generations=50
  ini=(--set CreationType=2 --set MaxCreation=5 --set MaxCrossover=16
       --set Mutation=0)
fi

# The table's order: that of the definitions in docs/benchmarks.md.
order=$(sed -n 's/^| \([a-z]*-[a-z0-9-]*\) | .*/\1/p' docs/benchmarks.md |
        awk '!seen[$0]++')

if [ "$table_only" = no ]; then
  problems=("$@")
  if [ ${#problems[@]} -eq 0 ] && [ "$settings" = ecj ]; then
    problems=("${ecj_problems[@]}")
  elif [ ${#problems[@]} -eq 0 ]; then
    mapfile -t problems < <(printf '%s\n' $order santa-fe-ant)
  fi
  if [ "$settings" = scaled ]; then
    mapfile -t problems < <(printf '%s\n' "${problems[@]}" |
                            grep -v -e parity -e multiplexer -e santa-fe)
  fi
  mkdir -p "$out" "$results"
  for problem in "${problems[@]}"; do
    count=${runs:-100}
    size=$population
    case $problem in
      korns-*) count=${runs:-30} ;;
      multiplexer-11) size=4000 ;;  # Koza's population for it
    esac
    breed=()
    sets=()
    if [ "$settings" = koza ]; then
      selection=proportionate
      [ "$size" -ge 1000 ] && selection=overselection
      breed=(--breed loop=generational --breed "selection=$selection"
             --breed crossover=0.9 --breed reproduction=0.1)
    elif [ "$settings" = ecj ]; then
      breed=(--breed loop=generational --breed tournament=7
             --breed crossover=0.9 --breed reproduction=0.1
             --breed function-points=0.9 --breed offspring=2
             --breed crossover-tries=1 --breed copy-on-failure=failed
             --breed min-creation=1 --breed creation=random)
      case $problem in
        koza-1|nguyen-7)
          sets=(--problem-set success=hits --problem-set cases=per-run) ;;
        nguyen-*|keijzer-*|pagie-*|koza-*) sets=(--problem-set success=hits) ;;
        santa-fe-ant) sets=(--problem-set steps=599) ;;
      esac
    fi
    [ "$settings" = scaled ] && sets=(--problem-set scaling=linear)
    echo "== $problem: $count runs${breed[*]:+ (${breed[*]})}${sets[*]:+ (${sets[*]})}"
    dir=$out/$problem
    "$kelvra" batch --problem "$problem" --runs "$count" \
      --first-seed "$first_seed" --jobs "$jobs" -q "${ini[@]}" \
      --checkpoint-every "$checkpoints" ${sets[@]+"${sets[@]}"} \
      ${breed[@]+"${breed[@]}"} "$size" "$generations" "$dir"
    "$kelvra" stats --json "$dir/stats.json" --csv "$dir/stats.csv" "$dir" \
      >"$dir/stats.txt"
    python3 tools/benchmark_table.py summarize "$dir" "$results/$problem.json"
  done
fi

koza=()
[ -d "$koza_results" ] && koza=(--koza "$koza_results")
[ -d "$scaled_results" ] && koza+=(--scaled "$scaled_results")
for ecj in "$ecj_results" "$ecj_results"-seeds-*; do
  [ -d "$ecj" ] && koza+=(--ecj "$ecj")
done
# shellcheck disable=SC2086
python3 tools/benchmark_table.py table docs/benchmarks/results \
  docs/benchmarks.md ${koza[@]+"${koza[@]}"} $order
