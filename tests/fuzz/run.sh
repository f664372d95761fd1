#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a bounded time
# (default 30 seconds), starting from its seed corpus in
# tests/fuzz/corpus/<target>/, as many side by side as there are cores. Fails
# when a target crashes, hangs, leaks or trips a sanitizer; the input that did
# it is left in <build>/artifacts/, to be kept in the corpus as a replay case.
#   tests/fuzz/run.sh [seconds] [build folder]
# The build folder (default build-fuzz) is configured with GP_BUILD_FUZZERS
# unless it already is; .ci/run passes its sanitizer build, which then serves
# the tests and the fuzz targets alike.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-30}
build=${2:-build-fuzz}

if ! grep -q '^GP_BUILD_FUZZERS:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -DGP_BUILD_FUZZERS=ON \
    -DGP_BUILD_TESTS=OFF -DGP_WARNINGS_AS_ERRORS=ON >/dev/null
fi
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
  fuzz_problem_settings
)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/artifacts"

# Runs one target for its time; its output goes to <build>/<target>.log.
fuzz() {
  local target=$1
  # New inputs go to the first folder, so the seed corpus stays as committed.
  local work="$build/corpus/$target"
  mkdir -p "$work"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
    -max_len=4096 -print_final_stats=1
    -artifact_prefix="$build/artifacts/$target-")
  local dict="tests/fuzz/${target#fuzz_}.dict"
  # fuzz_run reads gp.ini text after its two count bytes.
  [ "$target" = fuzz_run ] && dict=tests/fuzz/gp_ini.dict
  [ -f "$dict" ] && options+=(-dict="$dict")
  "./$build/tests/fuzz/$target" "${options[@]}" "$work" \
    "tests/fuzz/corpus/$target" >"$build/$target.log" 2>&1
}

# The targets side by side, at most one a core; each one's result is read
# when it ends, in the order they end.
slots=$(nproc)
declare -A running=()  # pid -> target
failed=()
finish_one() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  local target=${running[$pid]}
  unset "running[$pid]"
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$build/$target.log"
    echo "$target failed; see $build/$target.log and $build/artifacts/" >&2
    failed+=("$target")
  else
    echo "== $target, ${seconds}s"
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' \
      "$build/$target.log" || true
  fi
}
for target in "${targets[@]}"; do
  while [ "${#running[@]}" -ge "$slots" ]; do finish_one; done
  fuzz "$target" &
  running[$!]=$target
done
while [ "${#running[@]}" -gt 0 ]; do finish_one; done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzzing passed"
