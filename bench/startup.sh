#!/usr/bin/env bash
# Start-up of the programs: the median and fastest wall-clock time of
# ROUNDS runs (default 2000) of dizscrub in a directory where nothing matches
# (it searches once, writes its credits and ends), of each archiver called
# without arguments (it refuses the call and ends), and of Info-ZIP's zip
# and unzip doing the same, for comparison. Any further programs named on
# the command line are timed like dizscrub, to hold another build against it.
#
#   bench/startup.sh [OTHER_DIZSCRUB...]
set -euo pipefail
. "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-2000}
bench_setup
cc -O2 -static -o "$bench_work/spawn_time" "$bench_root/bench/spawn_time.c"
mkdir "$bench_work/empty"
cd "$bench_work/empty"

linked() {
  local libs
  libs=$(ldd "$1" 2>/dev/null | awk '/=>/ { sub(/\.so.*/, "", $1); printf "%s ", $1 }')
  echo -n "${libs:-static}"
}
time_it() {  # LABEL PROGRAM ARGS...
  local label=$1
  shift
  printf '%-28s %s  [%s]\n' "$label" "$("$bench_work/spawn_time" "$rounds" "$@")" "$(linked "$1")"
}

time_it dizscrub "$bench_scrub" '*.ZIP'
for other in "$@"; do time_it "$(basename "$other")" "$other" '*.ZIP'; done
time_it pkunzip.exe "$bench_dos/pkunzip.exe"
time_it pkzip.exe "$bench_dos/pkzip.exe"
time_it "Info-ZIP unzip" "$(command -v unzip)"
time_it "Info-ZIP zip" "$(command -v zip)" -h
