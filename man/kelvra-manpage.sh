#!/bin/sh
# Writes the manual page kelvra(1) from the program's own help: help2man
# makes the page from `kelvra --help` and `kelvra --version`, and each
# subcommand that `kelvra --help` lists gets a subsection of COMMANDS holding
# the text of its own --help, so the page always documents every command.
#   man/kelvra-manpage.sh KELVRA OUTPUT
set -eu
kelvra=$1
out=$2
here=$(dirname "$0")
commands=$("$kelvra" --help | awk '
  tolower($0) ~ /^subcommands:/ { listing = 1; next }
  listing && /^[^ ]/ { listing = 0 }
  listing && /^  +[a-z]/ { print $1 }')
if [ -z "$commands" ]; then
  echo "kelvra-manpage.sh: $kelvra --help lists no subcommands" >&2
  exit 1
fi
include=$out.h2m
{
  cat "$here/kelvra.h2m"
  echo
  echo "[COMMANDS]"
  for command in $commands; do
    echo ".SS \"kelvra $command\""
    echo ".nf"
    # Preformatted: escape backslashes and guard lines that roff would read
    # as requests.
    "$kelvra" "$command" --help |
      sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
    echo ".fi"
  done
} >"$include"
help2man --no-info --section=1 --no-discard-stderr \
  --name="seeded genetic programming runs, their records, programs and charts" \
  --include="$include" --output="$out" "$kelvra"
rm -f "$include"
