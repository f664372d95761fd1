#!/usr/bin/env bash
# Runs a small whole run of the built gp binary under valgrind memcheck in a
# temporary folder and fails on any memory error or definite or indirect
# leak, or when the run does not complete.
#   tests/memcheck.sh [build folder, default build] [population] [generations]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
population=${2:-60}
generations=${3:-8}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
gp="$build/gp"
[ -x "$gp" ] || { echo "memcheck: no gp binary at $gp; build first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "memcheck: valgrind not found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Ramped half and half creates by both methods; Mutation 3 runs the
# mutation pass.
cat >gp.ini <<'INI'
// memcheck run
CreationType  : 2
Evaluations   : 400
MaxFitness    : 100
MaxCreation   : 6
MaxCrossover  : 17
ADFs          : 0
Mutation      : 3
INI

status=0
valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
  --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
  --log-file=valgrind.log "$gp" "$population" "$generations" run \
  </dev/null >console.txt 2>&1 || status=$?
grep -E 'in use at exit|ERROR SUMMARY|definitely lost|indirectly lost|All heap blocks' \
  valgrind.log | sed 's/^==[0-9]*== //'
if [ "$status" -ne 0 ] || ! grep -q '^Genetic Programming System Completed$' run.dat; then
  cat valgrind.log >&2
  tail -n 20 console.txt >&2
  echo "memcheck: failed (exit status $status)" >&2
  exit 1
fi
echo "memcheck passed: population $population, $generations generations"
