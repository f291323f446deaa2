#!/usr/bin/env bash
# Times the rewrite of one large description (copy pass and filter pass, with
# the stamps, the key wait from /dev/null and the close) against copying the
# same file twice with cp, and reports the peak memory of dizscrub itself doing
# that rewrite.
#
#   bench/rewrite.sh
#
# DIZSCRUB_BUILD names the build directory (default build, under the source
# tree when relative; what is missing is built there). SIZE_MB sets the size
# of the description (default 100), ROUNDS the number of rounds (default 5):
# each round runs cp twice and the rewrite one after the other, and the
# medians count. BENCH_DIR is where the files go (default TMPDIR or /tmp).
# Goals: the rewrite within 3 times the two copies, with the built-in words,
# with a board's word file of 200 entries, and with the same file under
# tidy; dizscrub's peak memory under 4 MiB. The same file with strip-block
# entries and patterns in it is timed as well. The rewrite is timed as well with a word file made to be the worst
# case for the scan. Both word files take the built-in entries in and add
# entries that drop nothing, so the result is the same in all three.
#
# The rewrite is timed in rewrite_bench, which runs the steps of one pass as
# dizscrub does. The peak memory is dizscrub's own: dizscrub runs on an area of one
# archive with stand-in archivers (bench/stub_archiver.c; the extractor
# writes the large description, the adder does nothing), started from a
# small program (bench/peak_rss.c) that reads dizscrub's accounting when it
# ends, with rich.tags, whose rules hold pieces back. Exits non-zero only
# when a run fails or its result is wrong.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$root" && realpath -m -- "${DIZSCRUB_BUILD:-build}")
size_mb=${SIZE_MB:-100}
rounds=${ROUNDS:-5}
if [ ! -x "$build/bin/rewrite_bench" ] || [ ! -x "$build/bin/dizscrub" ]; then
  (cd "$root" && . scripts/setup.sh &&
    { [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja >/dev/null; } &&
    cmake --build "$build" --target rewrite_bench dizscrub >/dev/null)
fi
bench=$build/bin/rewrite_bench
dizscrub=$build/bin/dizscrub

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/dizscrub-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
cc -O2 -static -o peak_rss "$root/bench/peak_rss.c"
mkdir -p drive/dos
cc -O2 -static -o drive/dos/pkunzip.exe "$root/bench/stub_archiver.c"
cp drive/dos/pkunzip.exe drive/dos/pkzip.exe

# One block of a description as boards pass them on: plain lines, an empty
# line, a long line cut into several pieces, tag lines and a line that a keep
# word saves. The expected result is the block without its tag lines.
long=$(printf 'abcdefghij%.0s' {1..19})
lines=("Sorting utility for file areas, version 2.1"
       "Sorts by name, date or size and keeps the descriptions in step."
       "-Passed through the MOTH BBS - courier network of the north"
       "  * Fast   * Small   * Free for private use"
       ""
       "-..:..:..:.. Old Anvils ..:..:..:.."
       "Distributed by Red Marsh - ask for the latest release"
       "Long line: $long"
       "-Uploaded to TRADE WINDS"
       "Last line of the description.")
: >block
: >block.clean
for l in "${lines[@]}"; do
  if [ "${l:0:1}" = "-" ]; then
    printf '%s\r\n' "${l:1}" >>block
  else
    printf '%s\r\n' "$l" >>block
    printf '%s\r\n' "$l" >>block.clean
  fi
done
for _ in {1..11}; do  # 2048 blocks, about 1 MB
  cat block block >b2 && mv b2 block
  cat block.clean block.clean >b2 && mv b2 block.clean
done
reps=$(( (size_mb * 1048576 + $(stat -c %s block) - 1) / $(stat -c %s block) ))
for ((i = 0; i < reps; i++)); do cat block; done >diz
for ((i = 0; i < reps; i++)); do cat block.clean; done >expected
rm -f block block.clean

# A board's word file: the built-in entries and 190 of its own, board and
# network names of the kind advertising lines carry, many of them after the
# words that start such lines ("THE ", "FILE ", "DOWNLOADED FROM "), none of
# them in the description.
{
  echo "include-defaults"
  awk 'BEGIN {
    n = split("KRY VEX ZOR QUIL RUST ANCH LAN TERN HOL LOWE IRO GATE BYTE SOFT WARE NOVA", s, " ")
    split("THE |FOR |FILE |DOWNLOADED FROM |UPLOADED BY |CALL |VISIT |", p, "|")
    split(" BBS| NET| ONLINE|", x, "|")
    split("strip strip-word strip strip-word strip keep-word strip strip-word strip keep", k, " ")
    for (i = 0; i < 190; i++)
      print k[i % 10 + 1] " " p[i % 8 + 1] s[i % n + 1] s[int(i / n) * 5 % n + 1] x[i % 4 + 1]
  }'
} >board.tags
# The board's file under tidy, the goal's case: the same 200 entries, so the
# same result, while every piece goes through the frame and blank-line
# stages. And the same again as a sysop of today writes it, with two
# strip-block entries and two patterns (telephone numbers, FidoNet
# addresses) in place of four entries, which the description never meets:
# every piece then goes through the held blocks and the patterns as well.
{ echo "tidy"; cat board.tags; } >tidy.tags
{
  echo "tidy"
  head -n 187 board.tags
  echo "strip-block Sysop: The Lighthouse"
  echo "strip-block Node 1:234/5"
  echo 'strip-pattern ^\s*\(?\d{3}\)?[- ]?\d{3}-\d{4}\s*$'
  echo 'strip-pattern \b[1-4]:\d{3,4}/\d{1,4}\b'
} >rich.tags
# The worst the scan meets: every word of the description begins entries,
# which then fail at their last byte (a word with a byte after it that never
# follows, a word's end as a whole word, a word's start as a whole word).
{
  echo "include-defaults"
  printf '%s\n' "${lines[@]}" | tr -c 'A-Za-z\n' '\n' | tr a-z A-Z |
    awk 'length($0) >= 4 && length($0) <= 20' | sort -u | while read -r w; do
      echo "strip $w#"
      echo "strip-word ${w:1}"
      echo "keep-word ${w:0:${#w}-1}"
    done
} >stress.tags
# The entries of a file: its lines but the settings, and the ten built-in
# entries that include-defaults takes in.
entries() { echo $(($(grep -cv '^\(include-defaults\|tidy\)$' "$1") + 10)); }

now() { date +%s%N; }
secs() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
cp_runs=() rw_runs=() wf_runs=() st_runs=() td_runs=() rc_runs=() peaks=()
mkdir run area
: >area/BIG.ZIP  # the stand-in extractor never reads it
for ((r = 1; r <= rounds; r++)); do
  rm -f c1 c2
  t0=$(now); cp diz c1; cp diz c2; t1=$(now)
  rm -f c1 c2
  cp_runs+=($((t1 - t0)))

  cp diz run/file_id.diz
  rm -f 'run/temp.$$$'
  t0=$(now); "$bench" run </dev/null >driver.out; t1=$(now)
  rw_runs+=($((t1 - t0)))
  cmp -s run/file_id.diz expected || { echo "the rewritten description is wrong" >&2; exit 1; }

  cp diz run/file_id.diz
  rm -f 'run/temp.$$$'
  t0=$(now); "$bench" run "$work/board.tags" </dev/null >driver.out; t1=$(now)
  wf_runs+=($((t1 - t0)))
  cmp -s run/file_id.diz expected || { echo "the rewrite with board.tags is wrong" >&2; exit 1; }

  cp diz run/file_id.diz
  rm -f 'run/temp.$$$'
  t0=$(now); "$bench" run "$work/tidy.tags" </dev/null >driver.out; t1=$(now)
  td_runs+=($((t1 - t0)))
  cmp -s run/file_id.diz expected || { echo "the rewrite with tidy.tags is wrong" >&2; exit 1; }

  cp diz run/file_id.diz
  rm -f 'run/temp.$$$'
  t0=$(now); "$bench" run "$work/rich.tags" </dev/null >driver.out; t1=$(now)
  rc_runs+=($((t1 - t0)))
  cmp -s run/file_id.diz expected || { echo "the rewrite with rich.tags is wrong" >&2; exit 1; }

  cp diz run/file_id.diz
  rm -f 'run/temp.$$$'
  t0=$(now); "$bench" run "$work/stress.tags" </dev/null >driver.out; t1=$(now)
  st_runs+=($((t1 - t0)))
  cmp -s run/file_id.diz expected || { echo "the rewrite with stress.tags is wrong" >&2; exit 1; }

  rm -f area/file_id.diz 'area/temp.$$$'
  (cd area && DIZSCRUB_DRIVE=$work/drive DIZSCRUB_TAGS=$work/rich.tags STUB_DIZ=$work/diz \
    ../peak_rss "$dizscrub" '*.ZIP' </dev/null >/dev/null 2>../peak.out)
  kb=$(awk '$1 == "peak_rss" { print $2 }' peak.out)
  starter=$(awk '$1 == "starter_rss" { print $2 }' peak.out)
  peaks+=("$kb")
  echo "round $r: cp twice $(secs "${cp_runs[-1]}") s, rewrite $(secs "${rw_runs[-1]}") s" \
       "with board.tags $(secs "${wf_runs[-1]}") s, with tidy.tags $(secs "${td_runs[-1]}") s," \
       "with rich.tags $(secs "${rc_runs[-1]}") s," \
       "with stress.tags $(secs "${st_runs[-1]}") s," \
       "dizscrub's peak $kb KiB"
done

cmp -s 'run/temp.$$$' diz || { echo "the scratch file is not the copy of the description" >&2; exit 1; }
cmp -s run/file_id.diz expected || { echo "the rewritten description is wrong" >&2; exit 1; }
cmp -s area/file_id.diz expected || { echo "dizscrub's rewritten description is wrong" >&2; exit 1; }

cp_s=$(median "${cp_runs[@]}") rw_s=$(median "${rw_runs[@]}") wf_s=$(median "${wf_runs[@]}")
st_s=$(median "${st_runs[@]}") td_s=$(median "${td_runs[@]}") rc_s=$(median "${rc_runs[@]}")
peak=$(median "${peaks[@]}")
peak_max=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -n 1)
ratio=$(awk -v a="$rw_s" -v b="$cp_s" 'BEGIN { printf "%.2f", a / b }')
wf_ratio=$(awk -v a="$wf_s" -v b="$cp_s" 'BEGIN { printf "%.2f", a / b }')
st_ratio=$(awk -v a="$st_s" -v b="$cp_s" 'BEGIN { printf "%.2f", a / b }')
td_ratio=$(awk -v a="$td_s" -v b="$cp_s" 'BEGIN { printf "%.2f", a / b }')
rc_ratio=$(awk -v a="$rc_s" -v b="$cp_s" 'BEGIN { printf "%.2f", a / b }')
echo "description        $(stat -c %s diz) bytes, rewritten to $(stat -c %s run/file_id.diz)"
echo "cp twice           $(secs "$cp_s") s  (median of $rounds)"
echo "rewrite            $(secs "$rw_s") s  (median of $rounds; ratio $ratio, goal 3)"
echo "with board.tags    $(secs "$wf_s") s  (median of $rounds; $(entries board.tags) entries; ratio $wf_ratio, goal 3)"
echo "with tidy.tags     $(secs "$td_s") s  (median of $rounds; $(entries tidy.tags) entries, tidy; ratio $td_ratio, goal 3)"
echo "with rich.tags     $(secs "$rc_s") s  (median of $rounds; $(entries rich.tags) entries, tidy, blocks, patterns; ratio $rc_ratio)"
echo "with stress.tags   $(secs "$st_s") s  (median of $rounds; $(entries stress.tags) entries; ratio $st_ratio)"
echo "dizscrub's peak RSS   $peak KiB median, $peak_max KiB most  (goal under 4096; starter $starter KiB)"
awk -v r="$ratio" 'BEGIN { exit !(r <= 3) }' && echo "time goal met" || echo "time goal missed"
awk -v r="$wf_ratio" 'BEGIN { exit !(r <= 3) }' && echo "time goal with the word file met" ||
  echo "time goal with the word file missed"
awk -v r="$td_ratio" 'BEGIN { exit !(r <= 3) }' && echo "time goal with tidy and 200 entries met" ||
  echo "time goal with tidy and 200 entries missed"
[ "$peak_max" -lt 4096 ] && echo "memory goal met" || echo "memory goal missed"
