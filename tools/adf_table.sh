#!/usr/bin/env bash
# Makes the table of docs/benchmarks.md that sets runs with automatically
# defined functions against runs without them: for each problem, a batch
# of seeded runs without ADFs and one with them under Koza's settings, the
# same seeds, their summaries in docs/benchmarks/results-adf/, and the table
# between '<!-- adf results begin -->' and '<!-- adf results end -->'.
#
#   tools/adf_table.sh [options] [PROBLEM ...]
#     -k KELVRA     the program (default build/tools/kelvra/kelvra)
#     -o DIR        where the batches go (default build-table/adf)
#     -j JOBS       runs at once (default 8)
#     -r RUNS       runs per batch (default 100)
#     -t            only the table, from the committed summaries
#
# Without PROBLEMs: even-3-parity, even-4-parity, even-5-parity and
# multiplexer-11. Koza's settings: population 4,000, 51 generations, seeds
# 1 ... R, ramped half-and-half creation to depth 6, crossover depth 17, no
# mutation; generational breeding with over-selection, 90% crossover and
# 10% reproduction. The ADFs: two for parity, of 2 and 3 arguments for
# even-3 and even-4 and of 3 each for even-5, the second body calling the
# first; one of 3 arguments for the 11-multiplexer.
set -euo pipefail
cd "$(dirname "$0")/.."

kelvra=build/tools/kelvra/kelvra
out=build-table/adf
jobs=8
runs=100
table_only=no
# shellcheck source=tools/table_options.sh
. tools/table_options.sh
while getopts "k:o:j:r:t" option; do
  table_option "$option" "${OPTARG-}" || { sed -n '2,21p' "$0" >&2; exit 2; }
done
shift $((OPTIND - 1))

results=docs/benchmarks/results-adf
settings=(--set CreationType=2 --set MaxCreation=6 --set MaxCrossover=17
          --set Mutation=0
          --breed loop=generational --breed selection=overselection
          --breed crossover=0.9 --breed reproduction=0.1)

# The ADFs of a problem: "ADFS ARGUMENTS".
adfs_of() {
  case $1 in
    even-3-parity | even-4-parity) echo "2 2,3" ;;
    even-5-parity) echo "2 3,3" ;;
    multiplexer-*) echo "1 3" ;;
    *) echo "2 2" ;;
  esac
}

if [ "$table_only" = no ]; then
  problems=("$@")
  if [ ${#problems[@]} -eq 0 ]; then
    problems=(even-3-parity even-4-parity even-5-parity multiplexer-11)
  fi
  mkdir -p "$out" "$results"
  for problem in "${problems[@]}"; do
    read -r adfs arguments <<<"$(adfs_of "$problem")"
    for variant in none adfs; do
      extra=()
      name=$problem
      if [ "$variant" = adfs ]; then
        extra=(--set "ADFs=$adfs" --problem-set "adf-args=$arguments")
        name=$problem-adfs
      fi
      echo "== $name: $runs runs"
      dir=$out/$name
      "$kelvra" batch --problem "$problem" --runs "$runs" --first-seed 1 \
        --jobs "$jobs" -q "${settings[@]}" ${extra[@]+"${extra[@]}"} \
        4000 51 "$dir"
      "$kelvra" stats --json "$dir/stats.json" "$dir" >"$dir/stats.txt"
      python3 tools/benchmark_table.py summarize "$dir" "$results/$name.json"
    done
  done
fi

python3 - "$results" docs/benchmarks.md <<'EOF'
import glob, json, os, sys
sys.path.insert(0, "tools")
import benchmark_table as bt

results, doc = sys.argv[1], sys.argv[2]
order = ["even-3-parity", "even-4-parity", "even-5-parity", "multiplexer-11"]
summaries = {}
for path in glob.glob(os.path.join(results, "*.json")):
    with open(path) as f:
        s = json.load(f)
    summaries[os.path.basename(path)[:-5]] = s
lines = ["| Problem | ADFs (arguments) | Runs | Successes | Success rate "
         "(95% Wilson) | Effort E (generation; interval) | Median wall s |",
         "|---|---|---|---|---|---|---|"]
names = sorted(summaries, key=lambda n: (
    order.index(summaries[n]["problem"]) if summaries[n]["problem"] in order
    else len(order), summaries[n]["problem"], n.endswith("-adfs")))
for name in names:
    s = summaries[name]
    adfs = s["parameters"].get("ADFs", 0)
    arguments = s["problem_parameters"].get("adf-args", "")
    lines.append("| %s | %s | %d | %d | %.2f (%.2f–%.2f) | %s | %.2f |" % (
        s["problem"], "%d (%s)" % (adfs, arguments) if adfs else "none",
        s["runs"], s["successes"], s["success_rate"], s["success_low"],
        s["success_high"], bt.effort(s), s["median_wall_seconds"]))
versions = sorted({s["version"] for s in summaries.values()})
machines = sorted({s["machine"] for s in summaries.values()})
lines += ["", "Population %s, %s generations; version %s; machine: %s; "
          "seeds 1 to %d." % (
              ", ".join(sorted({"{:,}".format(s["population"])
                                for s in summaries.values()})),
              ", ".join(sorted({str(s["generations"])
                                for s in summaries.values()})),
              ", ".join(versions), "; ".join(machines),
              max(s["runs"] for s in summaries.values()))]
bt.replace_between(doc, "<!-- adf results begin -->",
                   "<!-- adf results end -->", lines)
EOF
