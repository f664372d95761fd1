#!/usr/bin/env bash
# The results table of docs/benchmarks.md is what tools/benchmark_table.sh
# makes of the committed summaries in docs/benchmarks/results/ (and, under
# Koza's and ECJ's settings, docs/benchmarks/results-koza/ and
# docs/benchmarks/results-ecj/, and with linear scaling,
# docs/benchmarks/results-scaled/).
#   tests/benchmark_table_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source_dir/docs/benchmarks.md" "$work/benchmarks.md"
order=$(sed -n 's/^| \([a-z]*-[a-z0-9-]*\) | .*/\1/p' "$source_dir/docs/benchmarks.md" |
        awk '!seen[$0]++')
koza=()
[ -d "$source_dir/docs/benchmarks/results-koza" ] &&
  koza=(--koza "$source_dir/docs/benchmarks/results-koza")
[ -d "$source_dir/docs/benchmarks/results-scaled" ] &&
  koza+=(--scaled "$source_dir/docs/benchmarks/results-scaled")
for ecj in "$source_dir/docs/benchmarks/results-ecj" \
           "$source_dir/docs/benchmarks/results-ecj"-seeds-*; do
  [ -d "$ecj" ] && koza+=(--ecj "$ecj")
done
# shellcheck disable=SC2086
python3 "$source_dir/tools/benchmark_table.py" table \
  "$source_dir/docs/benchmarks/results" "$work/benchmarks.md" \
  ${koza[@]+"${koza[@]}"} $order
diff -u "$source_dir/docs/benchmarks.md" "$work/benchmarks.md"
echo "the table matches its summaries"
