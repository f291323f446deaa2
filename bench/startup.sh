#!/usr/bin/env bash
# Start-up of the programs, in both link modes: the median and fastest
# wall-clock time of ROUNDS runs (default 2000) of dizscrub in a directory
# where nothing matches (it searches once, writes its credits and ends) and
# of each archiver called without arguments (it refuses the call and ends),
# each built in the default link mode (zlib and the C library shared) and
# fully static (DIZSCRUB_STATIC=ON); and of Info-ZIP's zip and unzip doing
# the same, for comparison. The baseline, timed in the same run, is a static
# program that does nothing: the floor of any program run on this machine.
# Every median is also given as a ratio to the baseline's. The baseline is
# also started with vfork and execve in place of posix_spawn, as dizscrub
# starts its archivers: the difference is what the C library's posix_spawn
# spends in the child asking about every signal and putting back to its
# default each that has a handler; and it is linked against the shared C
# library, for what loading that costs any program. Any further
# programs named on the command line are timed like dizscrub, to hold
# another build against it.
#
#   bench/startup.sh [OTHER_DIZSCRUB...]
set -euo pipefail
. "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-2000}
bench_setup both
cc -O2 -static -o "$bench_work/spawn_time" "$bench_root/bench/spawn_time.c"
cc -O2 -static -o "$bench_work/nothing" -x c - <<<'int main(void) { return 0; }'
cc -O2 -o "$bench_work/nothing-shared" -x c - <<<'int main(void) { return 0; }'
mkdir "$bench_work/empty"
cd "$bench_work/empty"

floor=
median= min=  # of the last time_it
printf '%-15s %-8s %10s %8s %9s  %s\n' program build median_us min_us /floor loads
time_it() {  # LABEL BUILD PROGRAM ARGS...
  local label=$1 build=$2
  shift 2
  read -r _ median _ min < <("$bench_work/spawn_time" "$rounds" "$@")
  floor=${floor:-$median}
  printf '%-15s %-8s %10s %8s %9s  %s\n' "$label" "$build" "$median" "$min" \
    "$(ratio "$median" "$floor")" "$(linked "$1")"
}

time_it nothing static "$bench_work/nothing"
spawned=$median
SPAWN_WITH=vfork time_it "nothing, vfork" static "$bench_work/nothing"
vforked=$median
time_it nothing shared "$bench_work/nothing-shared"
time_it dizscrub default "$bench_scrub" '*.ZIP'
time_it dizscrub static "$bench_scrub_static" '*.ZIP'
for other in "$@"; do time_it "$(basename "$other")" other "$other" '*.ZIP'; done
for archiver in pkunzip.exe pkzip.exe; do
  time_it "$archiver" default "$bench_dos/$archiver"
  time_it "$archiver" static "$bench_dos_static/$archiver"
done
time_it "Info-ZIP unzip" system "$(command -v unzip)"
time_it "Info-ZIP zip" system "$(command -v zip)" -h
echo "posix_spawn over vfork and execve (as dizscrub starts its archivers): $((spawned - vforked)) us a program run"
