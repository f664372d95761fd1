#!/usr/bin/env bash
# The README's install line, as a user on a fresh machine gives it: the
# package built by pip from ./python into a virtual environment that sees
# Debian's Python packages, with no package index reachable; then imported
# and used from another folder, and removed. pip builds in the folder it is
# given, so it is given a copy of the tree's sources (those git tracks or
# would track) in a temporary folder: every run builds from nothing, and
# the tree gains no python/build/.
#   python/tests/pip_install.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
exec </dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "pip install: $*" >&2
  exit 1
}

git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  fail "the sources are not a git checkout, so the files to copy are unknown"
mkdir "$work/src"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do
    if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi
  done |
  tar --null -T - -cf - | tar -C "$work/src" -xf -

/usr/bin/python3 -m venv --system-site-packages "$work/env"
python=$work/env/bin/python
(cd "$work/src" &&
  PIP_NO_INDEX=1 "$python" -m pip install --quiet --no-build-isolation ./python)
cd "$work"
"$python" -c "
import kelvra
problems = kelvra.problems()
assert len(problems) >= 1 and 'name' in problems, problems
print(problems)" || fail "import kelvra; kelvra.problems() failed"
"$python" -c "
import kelvra
result = kelvra.run(population=100, generations=3, seed=1, out='r')
assert list(result.history['generation']) == [0, 1, 2, 3], result.history
" || fail "kelvra.run failed"
[ -s r/run.json ] || fail "kelvra.run wrote no record"
[ "$("$python" -m kelvra --version)" = "$("$python" -c \
  'import kelvra; print("kelvra", kelvra.__version__)')" ] ||
  fail "python3 -m kelvra --version does not give the package's version"
# The console script kelvra is the package's own program, batches too.
[ "$("$work/env/bin/kelvra" --version)" = "$("$python" -m kelvra --version)" ] ||
  fail "the console script kelvra does not give the package's version"
"$work/env/bin/kelvra" batch -q --runs 2 --first-seed 1 20 1 b >/dev/null ||
  fail "the console script's kelvra batch failed"
"$python" -m pip uninstall --quiet --yes kelvra
if "$python" -c "import kelvra" 2>/dev/null; then fail "kelvra stayed"; fi
[ ! -e "$work/env/bin/kelvra" ] || fail "the console script kelvra stayed"
echo "pip install: built, imported, run and removed"
