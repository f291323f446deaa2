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
  local want="$count archives visited, $count with a description, $count would change, $((2 * count)) pieces dropped"
  [ "$(tail -n 1 "$work/listing")" = "$want" ] ||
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
