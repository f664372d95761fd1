#!/usr/bin/env bash
# Produces the worked examples of the manuals, from the programs of a build
# folder, into a folder of their own (docs/examples unless OUT is given):
#
#   seed42/  one seeded run of the default job: its summary, its history,
#            its best program as the report prints it and as a formula, the
#            shortest program of the best fitness, a picture of the best
#            program and the chart of the history
#   batch/   a batch of 50 runs of population 100: its manifest and the
#            statistics as a table, CSV, JSON and a picture
#
# The runs themselves are made in a temporary folder and removed. What is
# committed under docs/examples is what this script writes there, and the
# test docs_examples checks it.
#
# usage: docs/make-examples.sh [BUILD [OUT]]   (BUILD defaults to build)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
out=${2:-$src/docs/examples}
kelvra=$build/tools/kelvra/kelvra
[ -x "$kelvra" ] || { echo "make-examples: no $kelvra; build first" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$src/gp.ini" .

rm -rf "$out/seed42" "$out/batch"
mkdir -p "$out/seed42" "$out/batch"

"$kelvra" run --quiet --seed 42 500 51 run42 >"$out/seed42/summary.txt"
cp run42.csv "$out/seed42/run42.csv"
{
  echo '$ kelvra show run42b.dat'
  "$kelvra" show run42b.dat
  echo '$ kelvra show --format infix run42b.dat'
  "$kelvra" show --format infix run42b.dat
  echo '$ kelvra show --shortest --format infix run42b.dat'
  "$kelvra" show --shortest --format infix run42b.dat
} >"$out/seed42/show.txt"
"$kelvra" show --picture "$out/seed42/best.svg" run42b.dat
"$kelvra" plot run42.csv -o "$out/seed42/history.svg" >/dev/null

"$kelvra" batch --quiet --runs 50 --first-seed 1000 100 51 quartic >/dev/null
cp quartic/batch.json "$out/batch/batch.json"
"$kelvra" stats --csv "$out/batch/stats.csv" --json "$out/batch/stats.json" \
  --plot "$out/batch/stats.svg" quartic >"$out/batch/stats.txt"
