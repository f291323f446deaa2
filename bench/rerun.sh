#!/usr/bin/env bash
# Times a second dizscrub run over a file area that the first run cleaned,
# against the first run, on a generated area of N archives (default 1000),
# each with a tagged description (first in half of them) and two other
# members. On the second run every adder finds the description unchanged
# and leaves its archive alone, so nothing is written or flushed.
#
#   bench/rerun.sh [N] [ROUNDS]     (defaults 1000 and 3; medians count)
#
# DIZSCRUB_BUILD names the build directory (default build). BENCH_DIR is where
# the area goes (default TMPDIR or /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-1000}
rounds=${2:-3}
build=${DIZSCRUB_BUILD:-build}
if [ ! -x "$build/bin/dizscrub" ] || [ ! -x "$build/libexec/dizscrub/dos/pkzip.exe" ]; then
  . scripts/setup.sh
  [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target dizscrub pkunzip pkzip >/dev/null
fi
dizscrub=$(cd "$build/bin" && pwd)/dizscrub
drive=$(cd "$build/libexec/dizscrub" && pwd)
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/rerun-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/m" "$work/area"
printf 'Some Utility v1.0 - does a useful thing\r\nfor your board, fast.\r\n' >"$work/m/FILE_ID.DIZ"
printf ' Courier: Moth of Iron Crane\r\n .:. Passed thru the Old Anvils .:.\r\n' >>"$work/m/FILE_ID.DIZ"
head -c 20000 /dev/urandom >"$work/m/UTIL.EXE"
printf 'Read me.\r\n' >"$work/m/README.TXT"
(cd "$work/m" && zip -q -X ../first.zip FILE_ID.DIZ UTIL.EXE README.TXT &&
  zip -q -X ../last.zip UTIL.EXE README.TXT FILE_ID.DIZ)
for i in $(seq -w 1 "$count"); do
  if [ $((10#$i % 2)) -eq 0 ]; then cp "$work/first.zip" "$work/area/U$i.ZIP"; else
    cp "$work/last.zip" "$work/area/U$i.ZIP"; fi
done

now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
run() { (cd "$1" && DIZSCRUB_DRIVE=$drive "$dizscrub" '*.ZIP' </dev/null >/dev/null 2>&1); }

first_runs=() second_runs=()
for _ in $(seq "$rounds"); do
  rm -rf "$work/run"
  cp -a "$work/area" "$work/run"
  sync
  t0=$(now)
  run "$work/run"
  t1=$(now)
  sums=$(cd "$work/run" && ls -i *.ZIP | sort | md5sum; cat *.ZIP | md5sum)
  sync
  t2=$(now)
  run "$work/run"
  t3=$(now)
  [ "$sums" = "$(cd "$work/run" && ls -i *.ZIP | sort | md5sum; cat *.ZIP | md5sum)" ] || {
    echo "the second run changed an archive" >&2
    exit 1
  }
  first_runs+=($((t1 - t0)))
  second_runs+=($((t3 - t2)))
done
f=$(median "${first_runs[@]}") s=$(median "${second_runs[@]}")
awk -v f="$f" -v s="$s" -v n="$count" -v r="$rounds" 'BEGIN {
  printf "first run   %8.3f s  (%.2f ms per archive)\n", f / 1e9, f / 1e6 / n
  printf "second run  %8.3f s  (%.2f ms per archive)\n", s / 1e9, s / 1e6 / n
  printf "second/first %.2fx  (goal 0.25x; %d archives, median of %d)\n", s / f, n, r
}'
