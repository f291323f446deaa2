#!/usr/bin/env bash
# Cleans a generated file area of N archives (default 1000) three ways, in
# one run, on copies of the same area:
#   scrub      scrub '*.ZIP' </dev/null with the shipped archivers
#   bare       the same two archivers run on each archive, nothing between
#   shell      a plain POSIX shell loop doing the job with unzip, grep, zip
# and prints each time and the ratios to the bare runs.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
count=${1:-1000}
[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target scrub pkunzip pkzip >/dev/null
top=$PWD
dos=$top/build/libexec/scrub/dos
work=$(mktemp -d /tmp/scrub-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/run_pairs" bench/run_pairs.c

# One archive as boards pass them on: a description with tags and two
# other members; then N copies under their own names.
mkdir -p "$work/m" "$work/area"
printf 'Some Utility v1.0 - does a useful thing\r\nfor your board, fast.\r\n' > "$work/m/FILE_ID.DIZ"
printf ' Courier: Moth of Iron Crane\r\n .:. Passed thru the Old Anvils .:.\r\n' >> "$work/m/FILE_ID.DIZ"
head -c 20000 /dev/urandom > "$work/m/UTIL.EXE"
printf 'Read me.\r\n' > "$work/m/README.TXT"
(cd "$work/m" && zip -q -X ../one.zip FILE_ID.DIZ UTIL.EXE README.TXT)
for i in $(seq -w 1 "$count"); do cp "$work/one.zip" "$work/area/U$i.ZIP"; done
now() { date +%s.%N; }
command -v bc >/dev/null || { apt-get install -y -qq bc >/dev/null; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }

# scrub and the bare runs alternate, each on a fresh copy of the area, so
# that neither has the warmer cache; the median of three is taken.
scrub_runs=() bare_runs=()
for rep in 1 2 3; do
  rm -rf "$work/scrub" "$work/bare"
  cp -a "$work/area" "$work/scrub"
  cp -a "$work/area" "$work/bare"
  t0=$(now)
  (cd "$work/scrub" && "$top/build/bin/scrub" '*.ZIP' </dev/null >/dev/null)
  t1=$(now)
  (cd "$work/bare" && "$work/run_pairs" "$dos" *.ZIP >/dev/null)
  t2=$(now)
  scrub_runs+=("$(echo "$t1 - $t0" | bc)")
  bare_runs+=("$(echo "$t2 - $t1" | bc)")
done

cp -a "$work/area" "$work/shell"
t2=$(now)
(cd "$work/shell" && for f in *.ZIP; do
  n=$(unzip -Z1 "$f" | grep -i -x -m1 'file_id\.diz') || continue
  unzip -o -qq "$f" "$n" || continue
  touch -r "$n" temp.stamp
  LC_ALL=C awk '{ u = toupper($0) }
    u ~ /RED MARSH|DEEP WAVE/ || u !~ /COURIER|MOTH|IRONCRANE|PASSED|DISTRIB|TRADE|\.:\.|OLD ANVILS/' \
    "$n" > temp.new
  mv temp.new "$n"
  touch -r temp.stamp "$n"
  zip -q "$f" "$n"
done)
t3=$(now)

scrub_s=$(median "${scrub_runs[@]}"); bare_s=$(median "${bare_runs[@]}"); shell_s=$(echo "$t3 - $t2" | bc)
# The runs must have done the same work: every archive cleaned.
cleaned=$(cd "$work/scrub" && for f in *.ZIP; do unzip -C -p "$f" file_id.diz; done | grep -c -i courier || true)
printf 'archives: %s (tag lines left after scrub: %s)\n' "$count" "$cleaned"
printf 'scrub  %8.3f s  %5.2fx bare\n' "$scrub_s" "$(echo "$scrub_s / $bare_s" | bc -l)"
printf 'bare   %8.3f s  1.00x\n' "$bare_s"
printf 'shell  %8.3f s  %5.2fx bare\n' "$shell_s" "$(echo "$shell_s / $bare_s" | bc -l)"
