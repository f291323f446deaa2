#!/usr/bin/env bash
# How dizscrub's run time grows with the file area: dizscrub '*.ZIP' </dev/null
# with the built archivers over areas of 100, 1,000 and 10,000 small
# archives (as bench/loop.sh makes them), with the time per archive at each
# size; then 100 archives among 100,000 files that do not match, against the
# same 100 archives alone, and a search over that directory that matches
# nothing (dizscrub '*.ARJ'), which is the search's whole cost.
#
#   bench/scale.sh [SIZES...]    default 100 1000 10000; ROUNDS (default 3)
#
# Each round runs on fresh copies; the medians count. Goal: linear (the same
# time per archive at every size); the search a small part of the run.
set -euo pipefail
. "$(dirname "$0")/common.sh"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 1000 10000)
rounds=${ROUNDS:-3}
bench_setup
work=$bench_work

timed_scrub() {  # DIR FILESPEC: prints nanoseconds
  local t0 t1
  t0=$(now_ns)
  (cd "$1" && "$bench_scrub" "$2" </dev/null >/dev/null)
  t1=$(now_ns)
  echo $((t1 - t0))
}

bench_archivers
printf '%-34s %9s %12s\n' area seconds ms/archive
for n in "${sizes[@]}"; do
  rm -rf "$work/area"
  make_area "$work/area" "$n"
  runs=()
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/run"
    cp -a "$work/area" "$work/run"
    sync
    runs+=("$(timed_scrub "$work/run" '*.ZIP')")
  done
  t=$(median "${runs[@]}")
  printf '%-34s %9s %12s\n' "$n archives" "$(secs "$t")" "$(per_ms "$t" "$n")"
done

# 100 archives, alone and among 100,000 other files, alternating.
rm -rf "$work/area" "$work/crowd"
make_area "$work/area" 100
mkdir "$work/crowd"
(cd "$work/crowd" && seq -f 'F%06.0f.TXT' 1 100000 | xargs touch)
alone=() among=() search=()
for ((r = 0; r < rounds; r++)); do
  rm -rf "$work/run"
  cp -a "$work/area" "$work/run"
  sync
  alone+=("$(timed_scrub "$work/run" '*.ZIP')")
  cp -a "$work/area/." "$work/crowd/"
  sync
  among+=("$(timed_scrub "$work/crowd" '*.ZIP')")
  search+=("$(timed_scrub "$work/crowd" '*.ARJ')")
done
a=$(median "${alone[@]}") b=$(median "${among[@]}") s=$(median "${search[@]}")
printf '%-34s %9s %12s\n' "100 archives alone" "$(secs "$a")" "$(per_ms "$a" 100)"
printf '%-34s %9s %12s\n' "100 archives among 100,000 files" "$(secs "$b")" "$(per_ms "$b" 100)"
printf '%-34s %9s\n' "search of those 100,100 files" "$(secs "$s")"
echo "among / alone  $(ratio "$b" "$a");  search / run among them  $(ratio "$s" "$b")"
