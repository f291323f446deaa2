#!/usr/bin/env bash
# Times the adder, pkzip.exe -a, against cp of the same archive, on
# archives of 200 MiB of incompressible data: 200 members of 1 MiB, or a
# single member of 200 MiB, each with the description first (everything
# behind it moves) and last. Every run gives the adder a description that
# differs from the one in the archive, so that each run rewrites it.
#
# Then pkzip.exe -d on the same archives, restored before each run: the
# 100th of the 200 members deleted (half the archive moves), or the
# description of the single-member ones (first: all of it moves; last:
# nothing but the end records), against cp+sync+mv, with the adder's peak
# memory.
#
# The adder flushes the new archive to disk before renaming it into place;
# cp leaves its copy in the page cache. So "cp+sync" (cp, then sync of the
# copy) is timed too: the same copy with the same guarantee. The adder also
# replaces the old archive, whose blocks and cached pages the kernel frees
# when its last descriptor closes; "cp+sync+mv" (then mv of the copy over
# the archive) does that as well: the whole of a durable replace.
#
#   bench/adder.sh [REPETITIONS]     (default 5; the best and the median count)
#
# DIZSCRUB_BUILD names the build directory (default build); the adder is built
# there when missing. BENCH_DIR is where the archives go (default TMPDIR or
# /tmp): put it on the file system of a real file area.
set -euo pipefail
cd "$(dirname "$0")/.."
reps=${1:-5}
build=${DIZSCRUB_BUILD:-build}
adder=$build/libexec/dizscrub/dos/pkzip.exe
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
(cd "$work/src" && zip -q -0 ../many-first.zip FILE_ID.DIZ PART*.BIN &&
  zip -q -0 ../many-last.zip PART*.BIN FILE_ID.DIZ)
rm "$work"/src/PART*.BIN
head -c 209715200 /dev/urandom >"$work/src/BIG.BIN"
(cd "$work/src" && zip -q -0 ../big-first.zip FILE_ID.DIZ BIG.BIN &&
  zip -q -0 ../big-last.zip BIG.BIN FILE_ID.DIZ)
rm "$work/src/BIG.BIN"

now() { date +%s%N; }
# Seconds from nanoseconds.
secs() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
best() { printf '%s\n' "$@" | sort -n | head -n 1; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }

printf '%-11s %8s %-7s %7s %8s %11s %8s %9s %14s\n' archive size "" cp cp+sync cp+sync+mv \
  pkzip "/cp+sync" "/cp+sync+mv"
for name in many-first many-last big-first big-last; do
  zip_file=$work/$name.zip
  cp_runs=() cps_runs=() cpm_runs=() add_runs=()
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
    t6=$(now)
    cp "$zip_file" "$work/copy.zip"
    sync "$work/copy.zip"
    mv -f "$work/copy.zip" "$zip_file"
    t7=$(now)
    sync
    printf 'Some Utility v1.0 - does a useful thing, cleaned %s\r\n' "$t3" >"$work/file_id.diz"
    sync "$work/file_id.diz"
    t4=$(now)
    (cd "$work" && "$adder" -a "$zip_file" file_id.diz | grep -q '^replaced')
    t5=$(now)
    cp_runs+=($((t1 - t0)))
    cps_runs+=($((t3 - t2)))
    cpm_runs+=($((t7 - t6)))
    add_runs+=($((t5 - t4)))
  done
  size=$(awk -v b="$(stat -c %s "$zip_file")" 'BEGIN { printf "%.1fMB", b / 1e6 }')
  for stat in best median; do
    c=$($stat "${cp_runs[@]}") s=$($stat "${cps_runs[@]}") m=$($stat "${cpm_runs[@]}")
    a=$($stat "${add_runs[@]}")
    printf '%-11s %8s %-7s %6ss %7ss %10ss %7ss %8sx %13sx\n' "$name" "$size" "$stat" \
      "$(secs "$c")" "$(secs "$s")" "$(secs "$m")" "$(secs "$a")" "$(ratio "$a" "$s")" \
      "$(ratio "$a" "$m")"
  done
done

# The deletions. Each run starts from the archive as made, put back (and
# made durable) before the clock starts.
cc -O2 -static -o "$work/peak_rss" bench/peak_rss.c
for name in many-first many-last big-first big-last; do cp "$work/$name.zip" "$work/$name.orig"; done
printf '\n%-11s %-16s %-7s %10s %8s %13s %10s\n' archive deleted "" cp+sync+mv "pkzip -d" \
  "/cp+sync+mv" "peak RSS"
for name in many-first many-last big-first big-last; do
  zip_file=$work/$name.zip
  case $name in many-*) member=PART100.BIN ;; *) member=FILE_ID.DIZ ;; esac
  cpm_runs=() del_runs=() peak=0
  for _ in $(seq "$reps"); do
    rm -f "$work/copy.zip"
    sync
    t0=$(now)
    cp "$work/$name.orig" "$work/copy.zip"
    sync "$work/copy.zip"
    mv -f "$work/copy.zip" "$zip_file"
    t1=$(now)
    sync
    t2=$(now)
    (cd "$work" && ./peak_rss "$adder" -d "$zip_file" "$member" >"$work/del.out" 2>"$work/del.err")
    t3=$(now)
    grep -q '^deleted' "$work/del.out"
    kb=$(awk '$1 == "peak_rss" { print $2 }' "$work/del.err")
    [ "$kb" -gt "$peak" ] && peak=$kb
    cpm_runs+=($((t1 - t0)))
    del_runs+=($((t3 - t2)))
  done
  for stat in best median; do
    m=$($stat "${cpm_runs[@]}") d=$($stat "${del_runs[@]}")
    printf '%-11s %-16s %-7s %9ss %7ss %12sx %7s KiB\n' "$name" "$member" "$stat" "$(secs "$m")" \
      "$(secs "$d")" "$(ratio "$d" "$m")" "$peak"
  done
done
# The adder must have left a sound archive behind.
for name in many-first many-last big-first big-last; do unzip -tqq "$work/$name.zip"; done
echo "($reps runs each; $(unzip -Z1 "$work/many-first.zip" | wc -l) members in many-*.zip)"
