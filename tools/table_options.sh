# shellcheck shell=bash
# The options the table scripts (tools/*_table.sh) share, for them to source
# once they are in the top folder:
#   -k KELVRA  -o DIR  -j JOBS  -r RUNS  -t
# `table_option LETTER VALUE` sets kelvra, out, jobs, runs or table_only as
# one of them asks, and fails for any other letter.
# shellcheck disable=SC2034  # the sourcing script reads them
table_option() {
  case $1 in
    k) kelvra=$2 ;;
    o) out=$2 ;;
    j) jobs=$2 ;;
    r) runs=$2 ;;
    t) table_only=yes ;;
    *) return 1 ;;
  esac
}
