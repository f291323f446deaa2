#!/usr/bin/env bash
# Times the extractor on 1 MiB of text packed with each of the early
# archivers' methods (shrunk, reduced with factors 1 to 4, imploded with
# each combination of a 4 or 8 KiB window and two or three trees: flags 0,
# 2, 4 and 6), against Info-ZIP's `unzip -p` of the same member in the same
# run, and reports the extractor's peak memory on each.
#
#   bench/legacy_methods.sh
#
# The text is the project's own sources, repeated to 1 MiB. bench/legacy_pack
# packs it with the tests' encoders. Debian's unzip has no decoder for
# reduce: there the baseline is unzip on the shrunk member, which says so.
# Each figure is the median of ROUNDS runs (default 21), of the whole program
# (start, read, decode, write, date, rename) in both cases; unzip writes to
# /dev/null, the extractor to a file beside the archive (bench/spawn_time
# runs both).
# DIZSCRUB_BUILD names the build directory (default build); BENCH_DIR is
# where the files go (default TMPDIR or /tmp). Goals: within 1.5 times
# unzip; peak memory under 4096 KiB.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$root" && realpath -m -- "${DIZSCRUB_BUILD:-build}")
rounds=${ROUNDS:-21}
if [ ! -x "$build/bin/legacy_pack" ] || [ ! -x "$build/libexec/dizscrub/dos/pkunzip.exe" ]; then
  (cd "$root" && . scripts/setup.sh &&
    { [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja >/dev/null; } &&
    cmake --build "$build" --target legacy_pack pkunzip >/dev/null)
fi
extractor=$build/libexec/dizscrub/dos/pkunzip.exe
command -v unzip >/dev/null || { echo "unzip is not installed" >&2; exit 2; }

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/dizscrub-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
cc -O2 -static -o peak_rss "$root/bench/peak_rss.c"
cc -O2 -o spawn_time "$root/bench/spawn_time.c"
(cd "$root" && git ls-files '*.cc' '*.h' '*.md' '*.sh' '*.py' '*.1' | xargs cat) >sources.txt
python3 - sources.txt text <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write((data * (2**20 // len(data) + 1))[:2**20])
EOF
"$build/bin/legacy_pack" text legacy.zip 2>/dev/null

# The median time of a command over the rounds, in milliseconds.
median_ms() {
  ./spawn_time "$rounds" "$@" | awk '{ printf "%.2f", $2 / 1000 }'
}

printf '%-13s %10s %10s %7s %10s\n' member extractor unzip ratio peak
fails=0
for member in SHRUNK.TXT REDUCE1.TXT REDUCE2.TXT REDUCE3.TXT REDUCE4.TXT IMPLODE.TXT IMPLODE2.TXT \
  IMPLODE4.TXT IMPLODE6.TXT; do
  baseline=$member note=''
  case $member in REDUCE*) baseline=SHRUNK.TXT note=" (unzip: the shrunk member)" ;; esac
  ours=$(median_ms "$extractor" -o legacy.zip "$member")
  cmp -s "$member" text || { echo "$member: the extractor gave other bytes" >&2; fails=1; }
  theirs=$(median_ms /usr/bin/unzip -p legacy.zip "$baseline")
  peak=$(./peak_rss "$extractor" -o legacy.zip "$member" 2>&1 >/dev/null | awk '/^peak_rss/ { print $2 }')
  ratio=$(python3 -c "print('%.2f' % ($ours / $theirs))")
  over=$(python3 -c "print(' OVER THE GOAL' if $ratio > 1.5 or $peak >= 4096 else '')")
  printf '%-13s %8s ms %8s ms %6sx %6s KiB%s%s\n' "$member" "$ours" "$theirs" "$ratio" "$peak" \
    "$note" "$over"
done
echo "(goals: at most 1.50x; under 4096 KiB)"
exit $fails
