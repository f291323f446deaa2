#!/usr/bin/env bash
# A dry run over a generated file area of N small archives (default 1000;
# tagged descriptions, the description first in half of them) against a
# normal run over the same area, each round on fresh copies, with the
# built archivers:
#
#   run      dizscrub '*.ZIP' </dev/null: extractor, rewrite, adder
#   dry_run  dizscrub --dry-run '*.ZIP': extractor and rewrite, no adder,
#            the listing written to a file
#
#   bench/dry_run.sh [N]       ROUNDS (default 3) rounds; BENCH_DIR for the files
#
# Then the peak memory of --dry-run and --batch over one upload whose
# description is 64 MiB of tag lines (a few hundred kilobytes packed): the
# listing keeps the first pieces of each text and counts the rest, so the
# goal is at most 16 MiB for each, the archivers included.
#
# The dry run saves the adder's run and rewrite of each archive; what it
# costs is about the extractor's run. It must list every archive with the
# two tag lines of its description, change none, and the run after it must
# clean them all.
set -euo pipefail
. "$(dirname "$0")/common.sh"
count=${1:-1000}
rounds=${ROUNDS:-3}
bench_setup
work=$bench_work
make_area "$work/area" "$count"

run_run() { (cd "$1" && "$bench_scrub" '*.ZIP' </dev/null >/dev/null); }
run_dry_run() { (cd "$1" && "$bench_scrub" --dry-run '*.ZIP' >../listing 2>/dev/null); }

check_dry_run() {
  local want="$count archives visited, $count with a description, $count would change, $((2 * count)) pieces dropped; "
  [[ "$(tail -n 1 "$work/listing")" == "$want"* ]] ||
    { echo "dry run summary: $(tail -n 1 "$work/listing")" >&2; exit 1; }
  [ "$(grep -c '^- ' "$work/listing")" -eq $((2 * count)) ] || { echo "dry run listing is short" >&2; exit 1; }
  (cd "$work/area" && for f in *.ZIP; do cmp -s "$f" "$1/$f" || exit 1; done) ||
    { echo "the dry run changed an archive" >&2; exit 1; }
}
check_run() { no_tags_left "$1" "the run"; }

ways=(run dry_run)
bench_rounds "$rounds" "${ways[@]}"
bench_archivers
print_medians 8 - "${ways[@]}"
echo "dry run / run  $(ratio "${med[dry_run]}" "${med[run]}")"

# The upload of 64 MiB of tag lines, and each run's peak from its own
# work directory.
cc -O2 -static -o "$work/peak_rss" "$bench_root/bench/peak_rss.c"
mkdir -p "$work/big" "$work/big-work"
python3 - "$work/big/BIG.ZIP" <<'EOF'
import sys, zipfile
line = b"Passed by Courier BBS\r\n"
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("FILE_ID.DIZ", b"Tool\r\n" + line * ((64 << 20) // len(line) - 1))
    z.writestr("TOOL.EXE", b"MZ tool")
EOF
for mode in --dry-run --batch; do
  (cd "$work/big-work" &&
    "$work/peak_rss" "$bench_scrub" "$mode" "$work/big/BIG.ZIP" >"$work/big.out" 2>"$work/big.err") ||
    true
  kb=$(awk '$1 == "peak_rss" { print $2 }' "$work/big.err")
  echo "64 MiB description: $mode peak $((kb / 1024)) MiB ($kb KiB), listing $(wc -c <"$work/big.out") bytes"
done
