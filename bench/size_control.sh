#!/bin/sh
# The effect of the size controls of --breed at equal seeds: for each
# problem and setting, a batch of RUNS seeded runs (seeds 1 to RUNS), and
# the median over the runs of the best program's length, of the final
# population's average length and of the best fitness, and (loop=nsga2) of
# the final front's members.
#
#   bench/size_control.sh [build folder] [runs] [population] [generations]
#                         [jobs]
#
# jobs is the runs of a batch at once (default: one per processor).
# Writes its batches into a temporary folder, removed at the end, and the
# table on standard output.
set -eu
build=${1:-build}
runs=${2:-10}
population=${3:-500}
generations=${4:-30}
jobs=${5:-$(nproc)}
kelvra="$build/tools/kelvra/kelvra"
[ -x "$kelvra" ] || { echo "no $kelvra; build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-10s %-36s %12s %12s %14s %6s\n' problem setting best_length \
  final_avg_len best_fitness front
for problem in koza-1 nguyen-7 keijzer-4; do
  for setting in "" "parsimony=0.001" "parsimony=0.01" \
      "selection=tournament-lexicographic" "max-length=50" "max-length=20" \
      "max-depth=8" "loop=nsga2"; do
    folder="$work/$problem-$(echo "$setting" | tr -c 'a-z0-9\n' '_')"
    if [ -n "$setting" ]; then
      "$kelvra" batch -q --problem "$problem" --runs "$runs" --first-seed 1 \
        --jobs "$jobs" --breed "$setting" "$population" "$generations" "$folder" \
        >/dev/null
    else
      "$kelvra" batch -q --problem "$problem" --runs "$runs" --first-seed 1 \
        --jobs "$jobs" "$population" "$generations" "$folder" >/dev/null
    fi
    python3 - "$folder" "$problem" "${setting:-defaults}" <<'PY'
import csv, glob, json, statistics, sys
folder, problem, setting = sys.argv[1:]
best, average, fitness, front = [], [], [], []
for path in sorted(glob.glob(folder + "/run-*/run.json")):
    record = json.load(open(path))
    best.append(record["best"]["length"])
    fitness.append(record["best"]["fitness"])
    if "front" in record:
        front.append(len(record["front"]))
    history = path[: -len(".json")] + ".csv"
    with open(history) as rows:
        average.append(float(list(csv.DictReader(rows))[-1]["average_length"]))
print("%-10s %-36s %12g %12.1f %14.4g %6s" % (problem, setting,
      statistics.median(best), statistics.median(average),
      statistics.median(fitness),
      "%g" % statistics.median(front) if front else "-"))
PY
  done
done
