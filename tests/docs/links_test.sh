#!/usr/bin/env bash
# Every link of the README, HACKING.md and the manuals in docs/ leads
# somewhere: to a file of the tree and, after '#', to a heading of it (named
# as the repository's web view names headings: lower case, punctuation
# dropped, blanks as '-'). Links in code blocks and to web addresses are
# not followed.
#
# usage: tests/docs/links_test.sh SOURCE_FOLDER
set -euo pipefail
cd "$1"
status=0
# Manuals still being written elsewhere: a link to one of them is followed
# once it exists. Empty now: every manual the README links has landed.
pending=" "

# The anchors of a Markdown file, one a line.
anchors() {
  awk '/^```/ { code = !code; next } !code && /^#+ /' "$1" |
    sed -E 's/^#+ //' | tr '[:upper:]' '[:lower:]' |
    sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}

for page in README.md HACKING.md docs/*.md; do
  links=$(awk '/^```/ { code = !code; next } !code' "$page" |
    grep -oE '\]\([^)]+\)' | sed -E 's/^\]\((.*)\)$/\1/' || true)
  for link in $links; do
    case $link in http://* | https://* | mailto:*) continue ;; esac
    path=${link%%#*}
    anchor=
    [[ $link == *'#'* ]] && anchor=${link#*#}
    target=$page
    [ -n "$path" ] && target=$(dirname "$page")/$path
    if [ ! -e "$target" ] && [[ $pending == *" ${target#./} "* ]]; then
      continue
    elif [ ! -e "$target" ]; then
      echo "$page: the link ($link) leads to no file" >&2
      status=1
    elif [ -n "$anchor" ] && ! anchors "$target" | grep -qxF -- "$anchor"; then
      echo "$page: the link ($link) names no heading of $target" >&2
      status=1
    fi
  done
done
exit "$status"
