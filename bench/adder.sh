#!/usr/bin/env bash
# Times the adder, pkzip.exe -a, against cp of the same archive, on two
# archives of 200 MiB of incompressible data: one of 200 members of 1 MiB,
# one holding a single member of 200 MiB. The description is the first
# member of both, so the adder rewrites everything behind it.
#
# The adder flushes the new archive to disk before renaming it into place;
# cp leaves its copy in the page cache. So "cp+sync" (cp, then sync of the
# copy) is timed too: the same work with the same guarantee.
#
#   bench/adder.sh [REPETITIONS]     (default 5; the best and the median count)
#
# SCRUB_BUILD names the build directory (default build); the adder is built
# there when missing. BENCH_DIR is where the archives go (default TMPDIR or
# /tmp): put it on the file system of a real file area.
set -euo pipefail
cd "$(dirname "$0")/.."
reps=${1:-5}
build=${SCRUB_BUILD:-build}
adder=$build/libexec/scrub/dos/pkzip.exe
if [ ! -x "$adder" ]; then
  . scripts/setup.sh
  [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target pkzip >/dev/null
fi
adder=$(cd "$(dirname "$adder")" && pwd)/pkzip.exe
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/adder-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The archives, made with Info-ZIP's zip; random data stays as it is.
mkdir "$work/src"
printf 'Some Utility v1.0 - does a useful thing\r\n' >"$work/src/FILE_ID.DIZ"
for i in $(seq -w 1 200); do head -c 1048576 /dev/urandom >"$work/src/PART$i.BIN"; done
(cd "$work/src" && zip -q -0 ../many.zip FILE_ID.DIZ PART*.BIN)
rm "$work"/src/PART*.BIN
head -c 209715200 /dev/urandom >"$work/src/BIG.BIN"
(cd "$work/src" && zip -q -0 ../big.zip FILE_ID.DIZ BIG.BIN)
rm "$work/src/BIG.BIN"
printf 'Some Utility v1.0 - does a useful thing, cleaned\r\n' >"$work/file_id.diz"

now() { date +%s%N; }
# Seconds from nanoseconds.
secs() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
best() { printf '%s\n' "$@" | sort -n | head -n 1; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }

printf '%-14s %9s  %-7s %8s %8s %8s  %8s %13s\n' archive size "" cp cp+sync pkzip pkzip/cp \
  pkzip/cp+sync
for name in many big; do
  zip_file=$work/$name.zip
  cp_runs=() cps_runs=() add_runs=()
  # Each step starts with nothing dirty in the page cache, so that none
  # pays for the writeback of the one before.
  for _ in $(seq "$reps"); do
    rm -f "$work/copy.zip"
    sync
    t0=$(now)
    cp "$zip_file" "$work/copy.zip"
    t1=$(now)
    rm -f "$work/copy.zip"
    sync
    t2=$(now)
    cp "$zip_file" "$work/copy.zip"
    sync "$work/copy.zip"
    t3=$(now)
    rm -f "$work/copy.zip"
    sync
    t4=$(now)
    (cd "$work" && "$adder" -a "$zip_file" file_id.diz >/dev/null)
    t5=$(now)
    cp_runs+=($((t1 - t0)))
    cps_runs+=($((t3 - t2)))
    add_runs+=($((t5 - t4)))
  done
  size=$(awk -v b="$(stat -c %s "$zip_file")" 'BEGIN { printf "%.1fMB", b / 1e6 }')
  for stat in best median; do
    c=$($stat "${cp_runs[@]}") s=$($stat "${cps_runs[@]}") a=$($stat "${add_runs[@]}")
    printf '%-14s %9s  %-7s %7ss %7ss %7ss  %8s %13s\n' "$name" "$size" "$stat" "$(secs "$c")" \
      "$(secs "$s")" "$(secs "$a")" "$(ratio "$a" "$c")" "$(ratio "$a" "$s")"
  done
done
# The adder must have left a sound archive behind.
unzip -tqq "$work/many.zip" && unzip -tqq "$work/big.zip"
echo "($reps runs each; $(unzip -Z1 "$work/many.zip" | wc -l) members in many.zip)"
