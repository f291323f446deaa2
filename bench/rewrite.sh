#!/usr/bin/env bash
# Times the rewrite of one large description (copy pass and filter pass, with
# the stamps, the key wait from /dev/null and the close) against copying the
# same file twice with cp, and reports the rewrite's peak resident memory.
#
#   bench/rewrite.sh [path/to/rewrite_bench]
#
# The driver defaults to build/bin/rewrite_bench. SIZE_MB sets the size of
# the description (default 100), ROUNDS the number of timed rounds of which
# the fastest counts (default 3). Targets: the rewrite within 4 times the two
# copies, peak memory under 10 MB. Exits non-zero only when the rewrite fails
# or its result is wrong.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=${1:-$root/build/bin/rewrite_bench}
size_mb=${SIZE_MB:-100}
rounds=${ROUNDS:-3}
if [ $# -eq 0 ]; then
  (cd "$root" && . scripts/setup.sh &&
    { [ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja >/dev/null; } &&
    cmake --build build --target rewrite_bench >/dev/null)
fi
[ -x "$bench" ] || { echo "no driver at $bench: build the rewrite_bench target" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/scrub-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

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

now() { date +%s%N; }
secs() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
best_cp='' best_rw='' best_dd='' peak_kb=0
mkdir run
for ((r = 1; r <= rounds; r++)); do
  rm -f c1 c2
  t0=$(now); cp diz c1; cp diz c2; t1=$(now)
  d_cp=$((t1 - t0)); [ -z "$best_cp" ] || [ "$d_cp" -lt "$best_cp" ] && best_cp=$d_cp

  rm -f c1 c2
  t0=$(now)
  dd if=diz of=c1 bs=512 status=none; dd if=diz of=c2 bs=512 status=none
  t1=$(now)
  d_dd=$((t1 - t0)); [ -z "$best_dd" ] || [ "$d_dd" -lt "$best_dd" ] && best_dd=$d_dd

  cp diz run/file_id.diz
  rm -f 'run/temp.$$$'
  if [ -x /usr/bin/time ]; then
    t0=$(now); /usr/bin/time -f %M -o rss "$bench" run </dev/null >driver.out; t1=$(now)
    kb=$(tail -n 1 rss)
  else
    t0=$(now); "$bench" run </dev/null >driver.out; t1=$(now)
    kb=$(awk '/^peak_rss/ { print $2 }' driver.out)
  fi
  d_rw=$((t1 - t0)); [ -z "$best_rw" ] || [ "$d_rw" -lt "$best_rw" ] && best_rw=$d_rw
  [ "$kb" -gt "$peak_kb" ] && peak_kb=$kb
  echo "round $r: cp twice $(secs $d_cp) s, dd bs=512 twice $(secs $d_dd) s," \
       "rewrite $(secs $d_rw) s, $kb KiB; driver: $(tr '\n' ' ' <driver.out)"
done

cmp -s 'run/temp.$$$' diz || { echo "the scratch file is not the copy of the description" >&2; exit 1; }
cmp -s run/file_id.diz expected || { echo "the rewritten description is wrong" >&2; exit 1; }

ratio=$(awk -v a="$best_rw" -v b="$best_cp" 'BEGIN { printf "%.1f", a / b }')
floor=$(awk -v a="$best_dd" -v b="$best_cp" 'BEGIN { printf "%.1f", a / b }')
echo "description        $(stat -c %s diz) bytes, rewritten to $(stat -c %s run/file_id.diz)"
echo "cp twice           $(secs "$best_cp") s"
echo "rewrite            $(secs "$best_rw") s  (ratio $ratio, target 4)"
echo "dd bs=512 twice    $(secs "$best_dd") s  (ratio $floor: the same block size, no text rules)"
echo "peak RSS           $peak_kb KiB  (target 10240)"
awk -v r="$ratio" 'BEGIN { exit !(r <= 4) }' && echo "time target met" || echo "time target missed"
[ "$peak_kb" -lt 10240 ] && echo "memory target met" || echo "memory target missed"
