#!/usr/bin/env bash
# Every folder includes only what HACKING.md's Layout table lets it include:
# the kernel the standard library and itself, the problems the kernel, the
# application layer the kernel (and the problems in gp's main alone),
# kelvra the layers below it (the problems in its main alone), the research
# libraries no command-line parser; the problems' library links no layer
# above the kernel, and the Python module no command line. A change to the table changes the rules below.
#
# usage: tests/layering_test.sh SOURCE_FOLDER
set -euo pipefail
cd "$1"
status=0

# The C++ sources of the folders named.
sources() { find "$@" -name '*.cc' -o -name '*.h' | sort; }

# The folders a file of each folder may include with "...", and the one
# file of the folder that may include problems/ besides.
rules=(
  'kernel|kernel params|'
  'params|kernel params|'
  'problems|kernel params problems|'
  'app|kernel params app|app/main.cc'
  'tools/kelvra|kernel params app tools|tools/kelvra/main.cc'
)

for rule in "${rules[@]}"; do
  IFS='|' read -r folder allowed exception <<<"$rule"
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([^"]*)".*/\1/' <<<"${line#*:}")
    top=${target%%/*}
    [[ " $allowed " == *" $top "* ]] && continue
    [[ $top == problems && $file == "$exception" ]] && continue
    echo "$file includes $target, which $folder/ may not include (HACKING.md, Layout)"
    status=1
  done < <(sources "$folder" | xargs grep -H '^#include "' || true)
done

# Below kelvra, nothing but the standard library and the system's headers.
if found=$(sources kernel params problems app | xargs grep -HE '^#include <(nlohmann|CLI|gtest|benchmark|pybind11)/'); then
  echo "$found: a library below kelvra includes a third-party header"
  status=1
fi

# MPI is the program's alone: one file holds it, which the libraries never
# build.
if found=$(sources kernel params problems app tools python | grep -v '^tools/kelvra/island_link_mpi\.cc$' |
    xargs grep -HE '^#include <mpi'); then
  echo "$found: MPI outside tools/kelvra/island_link_mpi.cc"
  status=1
fi

# The research libraries are free of the command-line parser.
research=$(sed -n '/^add_library(kelvra_research STATIC/,/)/p' tools/kelvra/CMakeLists.txt |
  grep -oE '[a-z_]+\.cc')
[[ -n $research ]] || { echo "no research sources in tools/kelvra/CMakeLists.txt"; exit 1; }
for source in $research; do
  for file in "tools/kelvra/$source" "tools/kelvra/${source%.cc}.h"; do
    [[ -f $file ]] || continue
    if grep -HE '^#include (<CLI/|"tools/kelvra/commands\.h")' "$file"; then
      echo "$file: a research library includes the command-line parser"
      status=1
    fi
  done
done

# The problems' library links the kernel alone.
link=$(sed -n '/^target_link_libraries(kelvra_problem /,/)/p' CMakeLists.txt)
[[ -n $link ]] || { echo "no target_link_libraries(kelvra_problem ...) in CMakeLists.txt"; exit 1; }
if grep -qE 'kelvra_(app|research|cli)|kelvra::(app|research|cli)' <<<"$link"; then
  echo "kelvra_problem links a layer above the kernel: $link"
  status=1
fi
# The Python module drives runs and statistics through the research
# library; the command line is the kelvra program's alone.
link=$(sed -n '/^target_link_libraries(_kelvra /,/)/p' python/CMakeLists.txt)
[[ -n $link ]] || { echo "no target_link_libraries(_kelvra ...) in python/CMakeLists.txt"; exit 1; }
if grep -qE 'kelvra_cli|kelvra::cli' <<<"$link"; then
  echo "the Python module links the command-line library: $link"
  status=1
fi
if found=$(find python/src -name '*.cc' -o -name '*.h' | sort |
    xargs grep -HE '^#include (<CLI/|"tools/kelvra/commands\.h")'); then
  echo "$found: the Python module includes the command-line parser"
  status=1
fi
exit $status
