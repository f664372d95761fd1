#!/usr/bin/env bash
# The worked examples under docs/examples are what docs/make-examples.sh
# makes: the script is run with the programs of BUILD into a scratch folder
# and every file compared with the committed one. Texts (tables, CSV, JSON,
# program listings) must be equal byte for byte; the pictures must be there
# and be SVG, since their bytes depend on the gnuplot and Graphviz versions.
#
# usage: tests/docs/examples_test.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "examples_test: $*" >&2
  exit 1
}

"$src/docs/make-examples.sh" "$build" "$scratch/examples"
made=$(cd "$scratch/examples" && find . -type f | sort)
kept=$(cd "$src/docs/examples" && find . -type f | sort)
[ "$made" = "$kept" ] ||
  fail "docs/examples holds other files than the script makes:
$(diff <(echo "$kept") <(echo "$made") || true)"
for f in $made; do
  case $f in
  *.svg)
    grep -q '<svg' "$scratch/examples/$f" || fail "$f is no SVG picture"
    ;;
  *)
    cmp -s "$scratch/examples/$f" "$src/docs/examples/$f" ||
      fail "docs/examples/${f#./} is not what the script makes:
$(diff "$src/docs/examples/$f" "$scratch/examples/$f" | head -20 || true)"
    ;;
  esac
done
echo "examples_test: docs/examples is what docs/make-examples.sh makes"
