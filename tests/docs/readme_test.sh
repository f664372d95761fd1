#!/usr/bin/env bash
# The README's commands, taken from the README itself and run in order on a
# copy of the source tree, as a newcomer types them from a fresh clone: every
# ```sh block, one shell session, standard input from /dev/null and HOME in a
# scratch folder (the install goes there), each command shown with the time
# it took. The test command is the one block
# not run here, as it runs this test: each of its steps must be, word for
# word, a line .ci/run runs. Then the files the Quick start promises must be
# there, and every line the Quick start shows as output must be a line of
# what the commands printed.
#
# usage: tests/docs/readme_test.sh SOURCE_FOLDER
set -euo pipefail
src=$(cd "$1" && pwd)
readme=$src/README.md
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "readme_test: $*" >&2
  exit 1
}

# The command blocks, each ended by a line "#--".
awk '/^```sh$/ { on = 1; next }
     /^```/ && on { on = 0; print "#--"; next }
     on' "$readme" >"$scratch/blocks"
# The lines shown as output in the Quick start: its plain ``` blocks.
awk '/^## / { quick = ($0 == "## Quick start") }
     /^```/ { block = block ? "" : ($0 == "```" ? "plain" : "code"); next }
     block == "plain" && quick' "$readme" >"$scratch/shown"

tests=$(grep -c 'ctest ' "$scratch/blocks" || true)
[ "$tests" = 1 ] || fail "expected one test command in the README, found $tests"
test_command=$(grep 'ctest ' "$scratch/blocks")
# CI runs each step of it as a line of its own, so that a failing step
# fails its stage.
while IFS= read -r step; do
  grep -qxF -- "$step" "$src/.ci/run" ||
    fail ".ci/run does not run this step of the README's test command: $step"
done < <(sed 's/ && /\n/g' <<<"$test_command")
grep -q -- '--no-tests=error' <<<"$test_command" ||
  fail "the test command passes with no test found: $test_command"

# The tree as a fresh clone holds it: the files git knows (and new ones not
# ignored), or, outside a git checkout, everything but build folders.
copy=$scratch/kelvra
mkdir -p "$copy" "$scratch/home"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -C "$copy" -xf -
else
  tar -C "$src" --exclude='./build*' -cf - . | tar -C "$copy" -xf -
fi

# Each command says when it starts and how long it took, and everything it
# prints is shown as it comes (the Python line's build among it), so that
# the stage is never silent for long.
{
  echo 'set -euo pipefail'
  grep -vxF -e "$test_command" -e '#--' "$scratch/blocks" |
    while IFS= read -r command; do
      printf 'printf "readme_test: \\$ %%s\\n" %q >&2\n' "$command"
      echo 'started=$SECONDS'
      printf '%s\n' "$command"
      echo 'echo "readme_test: ($((SECONDS - started)) s)" >&2'
    done
} >"$scratch/commands.sh"
echo "readme_test: running the README's commands in a copy of the tree" >&2
(cd "$copy" && HOME=$scratch/home bash "$scratch/commands.sh") </dev/null |
  tee "$scratch/out" || fail "a command of the README failed"

for f in run.dat runb.dat results/run42.dat results/run42b.dat \
  results/run42.csv results/run42.json results/run42-best.svg \
  results/run42-history.svg results/batch30/batch.json \
  results/batch30-stats.svg; do
  [ -s "$copy/$f" ] || fail "the Quick start did not make $f"
done
finished=$(grep -l '"finished": true' "$copy"/results/batch30/run-*/run.json |
  wc -l)
[ "$finished" = 30 ] || fail "$finished of the batch's 30 runs finished"
for f in bin/gp bin/kelvra; do
  [ -x "$scratch/home/.local/$f" ] || fail "the install put no $f in ~/.local"
done

while IFS= read -r line; do
  grep -qxF -- "$line" "$scratch/out" ||
    fail "the README shows a line the commands did not print: $line"
done <"$scratch/shown"
[ -s "$scratch/shown" ] || fail "the Quick start shows no output"
echo "readme_test: every command of the README ran, and printed what it shows"
