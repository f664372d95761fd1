#!/usr/bin/env bash
# The package as a user gets it: builds the programs and libraries in
# Release, installs them into a temporary prefix, builds the two examples of
# a problem of one's own from copies outside the source tree against that
# prefix alone (with find_package, by g++ and by clang, and the CSV one once
# more with pkg-config), runs them, renders both manual
# pages with man -l, builds the Debian package, runs lintian on it, and
# installs and removes it with dpkg (or, where that cannot be done, unpacks
# it with dpkg-deb -x) and runs the programs from it.
#   .ci/package.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
exec </dev/null
build=${1:-build-pkg}
source=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package: $*" >&2
  exit 1
}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DGP_BUILD_TESTS=OFF -DGP_BUILD_EXAMPLES=OFF -DGP_WARNINGS_AS_ERRORS=ON \
  >/dev/null
cmake --build "$build" -j "$(nproc)"
version=$(sed -n 's/^project(kelvra VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"

echo "-- install into a temporary prefix"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/gp bin/kelvra share/man/man1/gp.1.gz share/man/man1/kelvra.1.gz \
    include/kelvra/kernel/problem.h include/kelvra/kernel/version.h; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
[ "$("$prefix/bin/kelvra" --version)" = "kelvra $version" ] ||
  fail "kelvra --version does not say $version"
# One's own prefix carries none of the Debian package's own files.
for file in share/lintian share/doc/python3-kelvra; do
  [ ! -e "$prefix/$file" ] || fail "$file is installed outside the package"
done

# The Python package, when built, from the prefix: its batches start the
# prefix's kelvra.
python_dir=$prefix/lib/python3/dist-packages
if [ -d "$python_dir/kelvra" ]; then
  (cd "$work" && PYTHONPATH=$python_dir /usr/bin/python3 -c "
import kelvra
assert kelvra._program() == '$prefix/bin/kelvra', kelvra._program()
assert kelvra.run(population=50, generations=2, seed=1).record['finished']
") || fail "the installed Python package does not run"
fi

# Each installed header compiles on its own, from the installed tree alone.
for header in $(cd "$prefix/include/kelvra" && find . -name '*.h' | sort); do
  echo "#include \"${header#./}\"" >"$work/header.cc"
  g++ -std=c++17 -fsyntax-only -Wall -Wextra -Wpedantic -Werror \
    -I"$prefix/include/kelvra" "$work/header.cc" ||
    fail "the installed ${header#./} does not compile on its own"
done

echo "-- the examples, outside the source tree, against the prefix alone"
cp -r examples/csv_regression "$work/example"
cp -r examples/own_problem "$work/own"
for compiler in g++ clang++; do
  for example in example own; do
    cmake -S "$work/$example" -B "$work/$example/build-$compiler" \
      -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" >/dev/null
    cmake --build "$work/$example/build-$compiler" -j "$(nproc)"
  done
  # The problem of one's own runs under kelvra's commands.
  (cd "$work/own" && mkdir -p "runs-$compiler" &&
    "build-$compiler/my_kelvra" run --problem sine --seed 3 -q 100 5 \
      "runs-$compiler/sine" >/dev/null &&
    grep -q '"name": "sine"' "runs-$compiler/sine.json" &&
    "build-$compiler/my_kelvra" show --check "runs-$compiler/sineb.dat" \
      >/dev/null) || fail "the sine problem built by $compiler does not run"
done
ln -s build-g++ "$work/example/build"
pc_dir=$(dirname "$(find "$prefix" -name kelvra.pc)")
[ "$(PKG_CONFIG_PATH=$pc_dir pkg-config --modversion kelvra)" = "$version" ] ||
  fail "kelvra.pc does not give version $version"
# shellcheck disable=SC2046
g++ -std=c++17 -I"$work/example" "$work/example"/{cases,problem,gp_main}.cc \
  $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs kelvra) \
  -o "$work/csvgp-pkgconfig"
# A kelvra of one's own without CMake: kelvra-cli.pc. It has every problem
# that comes with Kelvra beside its own.
# shellcheck disable=SC2046
g++ -std=c++17 "$work/own"/{my_kelvra,sine_problem,majority_problem}.cc \
  $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs kelvra-cli) \
  -o "$work/my_kelvra-pkgconfig"
problems=$("$work/my_kelvra-pkgconfig" problems | awk '{ print $1 }')
for problem in quartic-uint32 koza-1 data sine majority-3; do
  grep -qx "$problem" <<<"$problems" ||
    fail "my_kelvra built with pkg-config does not list $problem"
done

run=$work/run
mkdir "$run"
cd "$run"
csvgp=$work/example/build/csvgp
csvkelvra=$work/example/build/csvkelvra
data=$work/example/data
# A bad file is refused before anything is written.
printf 'x,y\n1,2,3\n' >bad.csv
cp "$source/gp.ini" .
if "$csvgp" bad.csv 10 1 r >out.txt 2>&1; then fail "csvgp took a bad file"; fi
grep -q "bad.csv:2: expected two values" out.txt || fail "csvgp: $(cat out.txt)"
[ ! -e r.dat ] || fail "csvgp wrote r.dat for a bad file"
for program in "$csvgp" "$work/csvgp-pkgconfig"; do
  "$program" "$data/two_x_squared_plus_3.csv" 200 10 r >/dev/null
  grep -q '^The Best GP of all was: $' r.dat || fail "$program: no result"
  [ -s rb.dat ] || fail "$program: no best-trees file"
done
# With a chosen seed, gp's own cases read from the CSV file give the
# installed kelvra's files, and 2x^2 + 3 is found.
"$prefix/bin/kelvra" run --seed 1 500 51 gp >/dev/null ||
  fail "the installed kelvra run failed"
"$csvkelvra" run --problem csv --problem-set "cases=$data/quartic.csv" \
  --seed 1 500 51 csv >/dev/null ||
  fail "csvkelvra run failed"
for suffix in .dat b.dat; do
  cmp "gp$suffix" "csv$suffix" ||
    fail "csvkelvra on quartic.csv differs from kelvra in csv$suffix"
done
"$csvkelvra" run --problem csv --problem-set \
  "cases=$data/two_x_squared_plus_3.csv" --seed 1 500 51 two >/dev/null ||
  fail "csvkelvra run on two_x_squared_plus_3.csv failed"
grep -q '^Fitness               : 2000$' two.dat || fail "2x^2 + 3 not found"
cd "$source"

echo "-- manual pages"
man -l "$prefix/share/man/man1/gp.1.gz" >"$work/gp.txt" 2>"$work/man.err"
grep -q 'PopulationSize' "$work/gp.txt" || fail "gp(1) does not render"
man -l "$prefix/share/man/man1/kelvra.1.gz" >"$work/kelvra.txt" 2>>"$work/man.err"
commands=$("$prefix/bin/kelvra" --help | awk '
  tolower($0) ~ /^subcommands:/ { listing = 1; next }
  listing && /^[^ ]/ { listing = 0 }
  listing && /^  +[a-z]/ { print $1 }')
for command in $commands; do
  grep -q "^   kelvra $command\$" "$work/kelvra.txt" ||
    fail "kelvra(1) does not document kelvra $command"
done
[ ! -s "$work/man.err" ] || fail "man: $(cat "$work/man.err")"

echo "-- the Debian package"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/kelvra_"$version"-*.deb)
# With the Python package built, python3-kelvra beside kelvra.
python_deb=$(ls "$build"/python3-kelvra_"$version"-*.deb 2>/dev/null || true)
# lintian unpacks into TMPDIR and leaves some of it behind: ours goes with
# $work.
mkdir "$work/lintian"
# shellcheck disable=SC2086
TMPDIR=$work/lintian lintian --fail-on error "$deb" $python_deb 2>&1 |
  grep -v 'root privileges' || true
# shellcheck disable=SC2086
TMPDIR=$work/lintian lintian --fail-on error "$deb" $python_deb >/dev/null 2>&1 ||
  fail "lintian reports errors"

check_programs() {  # the folder that holds gp and kelvra
  local folder
  folder=$(mktemp -d "$work/runs.XXXXXX")
  (cd "$folder" && cp "$source/gp.ini" . && "$1/gp" 20 2 r >/dev/null &&
    grep -q '^The Best GP of all was: $' r.dat) || fail "$1/gp does not run"
  [ "$("$1/kelvra" --version)" = "kelvra $version" ] || fail "$1/kelvra"
}

if [ "$(id -u)" = 0 ] && ! dpkg -s kelvra >/dev/null 2>&1 &&
    [ ! -e /usr/lib/python3/dist-packages/kelvra ] &&
    [ ! -e /usr/bin/gp ] && [ ! -e /usr/bin/kelvra ]; then
  echo "-- dpkg -i, run, dpkg -r"
  dpkg -i "$deb" >/dev/null
  dpkg -L kelvra >"$work/files"
  grep -qx /usr/bin/gp "$work/files" || fail "dpkg -L kelvra lacks /usr/bin/gp"
  check_programs /usr/bin
  if [ -e /usr/share/man/man1/gp.1.gz ]; then  # dpkg may be told to skip them
    man -w gp >/dev/null && man -w kelvra >/dev/null || fail "man -w"
  fi
  if [ -n "$python_deb" ]; then
    dpkg -i "$python_deb" >/dev/null
    dpkg -L python3-kelvra >>"$work/files"
    (cd "$work" && /usr/bin/python3 -c "
import kelvra
assert kelvra._program() == '/usr/bin/kelvra', kelvra._program()
print(kelvra.problems())
assert kelvra.run(population=50, generations=2, seed=1).record['finished']
" >/dev/null) || fail "python3-kelvra does not run"
    dpkg -r python3-kelvra >/dev/null
  fi
  dpkg -r kelvra >/dev/null
  while read -r path; do
    if [ -e "$path" ] && [ ! -d "$path" ]; then fail "$path left behind"; fi
  done <"$work/files"
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' kelvra 2>/dev/null || true)
  case $status in
    "" | "un "*) ;;
    "rc "*) dpkg --purge kelvra >/dev/null ;;  # only configuration is kept
    *) fail "kelvra is still installed after dpkg -r: $status" ;;
  esac
else
  echo "-- dpkg-deb -x, run"
  dpkg-deb -x "$deb" "$work/unpacked"
  check_programs "$work/unpacked/usr/bin"
fi
echo "package passed"
