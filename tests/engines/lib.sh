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

# A batch of each file-reading problem started in the folder of its data,
# with file=, test= and trail= relative to it, on the engine of the options
# "$@": every run finds its files (the batch makes them absolute, since its
# runs start in the batch folder) and batch.json names them absolutely. Then
# one run is undone and the batch given again from another folder, its
# files named by another relative path: the batch is the same one, and the
# run is made again.
relative_files() {
  local here=$WORK/relative data elsewhere=$WORK/elsewhere out
  data=$here/data
  mkdir -p "$data" "$elsewhere"
  printf 'x,y\n1,3\n2,5\n3,7\n4,9\n5,11\n' >"$data/d.csv"
  cp "$(dirname "${BASH_SOURCE[0]}")/../../data/santafe-trail.txt" \
    "$data/trail.txt"
  local -a data_problem=(--problem data --problem-set file=data/d.csv
    --problem-set test=data/d.csv)
  local -a ant_problem=(--problem santa-fe-ant --problem-set
    trail=data/trail.txt)
  local name
  for name in data ant; do
    local -n problem=${name}_problem
    out=$(cd "$here" && "$KELVRA" batch --quiet --runs 3 --first-seed 11 \
      "$@" "${problem[@]}" 50 3 "b-$name" 2>&1) ||
      fail "the batch of $name with relative files failed: $out"
    case $out in *"3 of 3 runs finished"*) ;; *) fail "batch of $name: $out" ;; esac
    rm "$here/b-$name/run-12/run.json"
    # From another folder, the same files by another way.
    local -a again=("${problem[@]//=data\//=../relative/data/}")
    out=$(cd "$elsewhere" && "$KELVRA" batch --quiet --runs 3 --first-seed 11 \
      "$@" "${again[@]}" 50 3 "../relative/b-$name" 2>&1) ||
      fail "the batch of $name given again from another folder failed: $out"
    case $out in *"3 of 3 runs finished"*) ;; *) fail "batch of $name: $out" ;; esac
    grep -q '"finished": true' "$here/b-$name/run-12/run.json" ||
      fail "run 12 of the batch of $name was not made again"
  done
  grep -q "\"file\": \"$data/d.csv\"" "$here/b-data/batch.json" &&
    grep -q "\"test\": \"$data/d.csv\"" "$here/b-data/batch.json" &&
    grep -q "\"trail\": \"$data/trail.txt\"" "$here/b-ant/batch.json" ||
    fail "batch.json does not name the files absolutely"
  grep -q "\"trail\": \"$data/trail.txt\"" "$here/b-ant/run-12/run.json" ||
    fail "the run's record does not name the trail absolutely"
  echo "relative file=, test= and trail= ($*): every run finished"
}
