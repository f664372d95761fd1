# Shared by the engine tests (sourced, not run): the batch every engine
# carries out, the same runs made one by one with `kelvra run --seed s`, and
# the comparison of the two, run by run.
#
# The sourcing script sets BUILD (the build folder) before sourcing.

KELVRA=$(cd "$BUILD" && pwd)/tools/kelvra/kelvra
[ -x "$KELVRA" ] || { echo "no kelvra program in $BUILD" >&2; exit 1; }

# Small runs keep the stage short; mutation and a ramped creation make the
# runs differ from the defaults, so that the parameters are seen to travel.
POP=${POP:-200}
GENS=${GENS:-15}
RUNS=${RUNS:-30}
FIRST=${FIRST:-7100}
SETS=(--set CreationType=2 --set Mutation=3)

WORK=$(mktemp -d -t kelvra-engine.XXXXXX)
CLEANUP=()
cleanup() {
  local step
  for step in "${CLEANUP[@]}"; do eval "$step" || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

seeds() { seq "$FIRST" $((FIRST + RUNS - 1)); }

# The batch command of every engine: `batch ENGINE-OPTIONS... DIR`.
batch() {
  local dir=${*: -1}
  local options=("${@:1:$#-1}")
  "$KELVRA" batch --quiet --runs "$RUNS" --first-seed "$FIRST" "${SETS[@]}" \
    "${options[@]}" "$POP" "$GENS" "$dir"
}

# The runs one by one, started in $WORK/reference, each into run-<s>/run
# (a batch starts its runs in its folder, so the records name the same
# files).
reference_runs() {
  local s
  mkdir -p "$WORK/reference"
  for s in $(seeds); do
    mkdir -p "$WORK/reference/run-$s"
    (cd "$WORK/reference" &&
      "$KELVRA" run --quiet --seed "$s" "${SETS[@]}" "$POP" "$GENS" \
        "run-$s/run" >/dev/null) || fail "kelvra run --seed $s"
  done
}

# The record without the one line that measures time.
timeless() { grep -v '"wall_seconds"' "$1"; }

# Every run of batch folder $1 has the files of the reference run with its
# seed: the report, the best trees and the history byte for byte, the
# record but for its wall time.
same_runs() {
  local dir=$1 s f
  [ -s "$dir/batch.json" ] || fail "$dir/batch.json missing"
  for s in $(seeds); do
    for f in run.dat runb.dat run.csv; do
      cmp -s "$dir/run-$s/$f" "$WORK/reference/run-$s/$f" ||
        fail "run-$s/$f differs from kelvra run --seed $s"
    done
    if ! cmp -s <(timeless "$dir/run-$s/run.json") \
      <(timeless "$WORK/reference/run-$s/run.json"); then
      diff <(timeless "$dir/run-$s/run.json") \
        <(timeless "$WORK/reference/run-$s/run.json") >&2 || true
      fail "run-$s/run.json differs from kelvra run --seed $s"
    fi
  done
  echo "all $RUNS runs of $dir equal kelvra run --seed s, seed by seed"
}

# The runs of folder $1 whose record says finished.
finished_runs() {
  grep -l '"finished": true' "$1"/run-*/run.json 2>/dev/null | wc -l
}

# Waits until at least $2 runs of folder $1 have finished (60 s at most).
wait_for_finished() {
  local i
  for i in $(seq 1 600); do
    [ "$(finished_runs "$1")" -ge "$2" ] && return 0
    sleep 0.1
  done
  fail "fewer than $2 runs of $1 finished within 60 s"
}

# Waits until no process of session $1 is left but zombies (30 s at most):
# GNU parallel runs each job in a process group of its own, so a job can
# outlive a batch killed by SIGKILL, and must end before the batch is given
# again. Where ps is missing or cannot list this shell's own session, the
# wait cannot look, and fails rather than take the session for ended.
wait_for_session() {
  local i states
  command -v ps >/dev/null || fail "ps is not installed (Debian: procps)"
  [ -n "$(ps -p "$$" -o stat= 2>/dev/null)" ] ||
    fail "ps cannot list this shell's own process"
  for i in $(seq 1 300); do
    # Nothing, and ps's status 1, when the session has no process left.
    states=$(ps -s "$1" -o stat= 2>/dev/null) || true
    { [ -n "$states" ] && grep -qv '^Z' <<<"$states"; } || return 0
    sleep 0.1
  done
  fail "processes of the killed batch still run after 30 s"
}
