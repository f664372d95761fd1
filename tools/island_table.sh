#!/usr/bin/env bash
# Makes the table of docs/benchmarks.md that sets island runs against one
# population of the same total size: for each problem, 100 seeded runs of
# one population of 4,000 and 100 of 4 islands of 1,000 (migrating the 10
# best of each island to the next in a ring in place of its 10 worst after
# every 5th generation), the same seeds, under Koza's settings; their
# summaries in docs/benchmarks/results-islands/ and the table between
# '<!-- island results begin -->' and '<!-- island results end -->'.
#
#   tools/island_table.sh [options] [PROBLEM ...]
#     -k KELVRA     the program (default build/tools/kelvra/kelvra)
#     -o DIR        where the runs go (default build-table/islands)
#     -j JOBS       runs at once (default 8)
#     -r RUNS       runs per configuration (default 100)
#     -t            only the table, from the committed summaries
#
# Without PROBLEMs: even-5-parity and multiplexer-11. Koza's settings:
# 51 generations, seeds 1 ... R, ramped half-and-half creation to depth 6,
# crossover depth 17, no mutation; generational breeding with
# over-selection, 90% crossover and 10% reproduction.
set -euo pipefail
cd "$(dirname "$0")/.."

kelvra=build/tools/kelvra/kelvra
out=build-table/islands
jobs=8
runs=100
table_only=no
while getopts "k:o:j:r:t" option; do
  case $option in
    k) kelvra=$OPTARG ;;
    o) out=$OPTARG ;;
    j) jobs=$OPTARG ;;
    r) runs=$OPTARG ;;
    t) table_only=yes ;;
    *) sed -n '2,20p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
kelvra=$(cd "$(dirname "$kelvra")" && pwd)/$(basename "$kelvra")

results=docs/benchmarks/results-islands
settings=(--set CreationType=2 --set MaxCreation=6 --set MaxCrossover=17
          --set Mutation=0
          --breed loop=generational --breed selection=overselection
          --breed crossover=0.9 --breed reproduction=0.1)
islands=(--islands 4 --migrate every=5,count=10,topology=ring,select=best,replace=worst)

if [ "$table_only" = no ]; then
  problems=("$@")
  if [ ${#problems[@]} -eq 0 ]; then
    problems=(even-5-parity multiplexer-11)
  fi
  mkdir -p "$out" "$results"
  for problem in "${problems[@]}"; do
    for variant in one islands; do
      name=$problem-$variant
      dir=$out/$name
      mkdir -p "$dir"
      echo "== $name: $runs runs"
      if [ "$variant" = one ]; then
        shape=(4000 51)
        extra=()
      else
        shape=(1000 51)
        extra=("${islands[@]}")
      fi
      seq 1 "$runs" | (cd "$dir" && xargs -P "$jobs" -I{} bash -c \
        'mkdir -p run-$1 && "$0" run -q --seed "$1" --problem "$2" "${@:3}" run-$1/run >/dev/null 2>&1' \
        "$kelvra" {} "$problem" "${settings[@]}" ${extra[@]+"${extra[@]}"} "${shape[@]}")
      "$kelvra" stats --json "$dir/stats.json" "$dir" >"$dir/stats.txt"
      python3 - "$dir" "$results/$name.json" "$variant" <<'PY'
import glob, json, os, statistics, sys
sys.path.insert(0, "tools")
import benchmark_table as bt
folder, out, variant = sys.argv[1:4]
with open(os.path.join(folder, "stats.json")) as f:
    stats = json.load(f)
wall = []
for path in glob.glob(os.path.join(folder, "run-*", "run.json")):
    with open(path) as f:
        wall.append(json.load(f)["wall_seconds"])
keys = ("runs", "successes", "success_rate", "success_low", "success_high",
        "effort", "effort_generation", "effort_low", "effort_high")
summary = {k: stats.get(k) for k in keys}
configuration = stats["configuration"]
summary.update({
    "problem": configuration["problem"],
    "variant": variant,
    "population": configuration["population"],
    "islands": configuration.get("islands", 1),
    "migrate": configuration.get("migrate", ""),
    "generations": configuration["generations"],
    "machine": bt.machine(),
    "median_wall_seconds": statistics.median(wall),
})
with open(out, "w") as f:
    json.dump(summary, f, indent=2, sort_keys=True)
    f.write("\n")
PY
    done
  done
fi

python3 - "$results" docs/benchmarks.md <<'EOF'
import glob, json, os, sys
sys.path.insert(0, "tools")
import benchmark_table as bt

results, doc = sys.argv[1], sys.argv[2]
summaries = []
for path in sorted(glob.glob(os.path.join(results, "*.json"))):
    with open(path) as f:
        summaries.append(json.load(f))
summaries.sort(key=lambda s: (s["problem"], s["islands"]))
lines = ["| Problem | Populations | Runs | Successes | Success rate "
         "(95% Wilson) | Effort E (generation; interval) | Median wall s |",
         "|---|---|---|---|---|---|---|"]
for s in summaries:
    shape = ("one of {:,}".format(s["population"]) if s["islands"] == 1 else
             "{} islands of {:,}".format(s["islands"], s["population"]))
    lines.append("| %s | %s | %d | %d | %.2f (%.2f–%.2f) | %s | %.2f |" % (
        s["problem"], shape, s["runs"], s["successes"], s["success_rate"],
        s["success_low"], s["success_high"], bt.effort(s),
        s["median_wall_seconds"]))
machines = sorted({s["machine"] for s in summaries})
migrations = sorted({s["migrate"] for s in summaries if s["migrate"]})
lines += ["", "51 generations; migration %s; machine: %s; seeds 1 to %d." % (
    ", ".join(migrations), "; ".join(machines),
    max(s["runs"] for s in summaries))]
begin, end = "<!-- island results begin -->", "<!-- island results end -->"
with open(doc) as f:
    text = f.read()
head, rest = text.split(begin, 1)
_, tail = rest.split(end, 1)
with open(doc, "w") as f:
    f.write(head + begin + "\n" + "\n".join(lines) + "\n" + end + tail)
EOF
