#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each one
# for a bounded time (default 30 seconds), starting from its seed corpus in
# tests/fuzz/corpus/<target>/. Fails when a target crashes, hangs, leaks or
# trips a sanitizer; the input that did it is left in build-fuzz/artifacts/.
#   tests/fuzz/run.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-30}
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -DGP_BUILD_FUZZERS=ON \
  -DGP_BUILD_TESTS=OFF -DGP_WARNINGS_AS_ERRORS=ON >/dev/null
# Every target, one a line.
targets=(
  fuzz_gp_ini
  fuzz_arguments
  fuzz_best_trees
  fuzz_run
  fuzz_csv_cases
  fuzz_csv_data
  fuzz_run_record
  fuzz_checkpoint
  fuzz_kelvra_options
)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  echo "== $target, ${seconds}s"
  # New inputs go to the first folder, so the seed corpus stays as committed.
  work="$build/corpus/$target"
  mkdir -p "$work"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
           -max_len=4096 -print_final_stats=1
           -artifact_prefix="$build/artifacts/$target-")
  dict="tests/fuzz/${target#fuzz_}.dict"
  # fuzz_run reads gp.ini text after its two count bytes.
  [ "$target" = fuzz_run ] && dict=tests/fuzz/gp_ini.dict
  [ -f "$dict" ] && options+=(-dict="$dict")
  if ! "./$build/tests/fuzz/$target" "${options[@]}" "$work" \
      "tests/fuzz/corpus/$target" >"$build/$target.log" 2>&1; then
    tail -n 60 "$build/$target.log"
    echo "$target failed; see $build/$target.log and $build/artifacts/" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^stat::new_units_added' \
    "$build/$target.log" || true
done
echo "fuzzing passed"
