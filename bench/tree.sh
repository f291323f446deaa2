#!/usr/bin/env bash
# A file area as a tree: N small archives (default 1000; tagged
# descriptions, the description first in half of them) spread over D
# directories (default 40, nested up to three deep), each round on fresh
# copies, with the built archivers, from a work directory of its own:
#
#   tree     dizscrub --batch --recursive 'AREA/*.ZIP': one run for the tree
#   per_dir  dizscrub --batch 'DIR/*.ZIP' once for each directory, one after
#            the other: the sum of the per-directory runs
#
#   bench/tree.sh [N [D]]      ROUNDS (default 3) rounds; BENCH_DIR for the files
#
# Goal: the tree run within 1.05 times the per-directory runs' sum. Both
# must clean every archive; the tree run prints one summary.
set -euo pipefail
. "$(dirname "$0")/common.sh"
count=${1:-1000}
dirs=${2:-40}
rounds=${ROUNDS:-3}
bench_setup
work=$bench_work
make_area "$work/flat" "$count"
mkdir -p "$work/area" "$work/cwd"
# Directory k sits under directory k/4 (the top for the first four), so the
# tree runs three deep; the archives are dealt out in turn.
declare -a paths
paths[0]=""
for ((k = 1; k < dirs; k++)); do
  paths[k]="${paths[$((k / 4))]}d$(printf '%02d' "$k")/"
  mkdir -p "$work/area/${paths[k]}"
done
k=0
for f in "$work/flat"/*.ZIP; do
  mv "$f" "$work/area/${paths[$((k % dirs))]}"
  k=$((k + 1))
done

run_tree() {
  (cd "$work/cwd" && "$bench_scrub" --batch --recursive "$1/*.ZIP" </dev/null >"$work/tree.listing")
}
run_per_dir() {
  local p
  : >"$work/per_dir.listing"
  for p in "${paths[@]}"; do
    (cd "$work/cwd" && "$bench_scrub" --batch "$1/$p*.ZIP" </dev/null >>"$work/per_dir.listing")
  done
}
check_tree() {
  [ "$(grep -c ' archives visited, ' "$work/tree.listing")" -eq 1 ] ||
    { echo "the tree run gave more than one summary" >&2; exit 1; }
  tail -n 1 "$work/tree.listing" | grep -q "^$count archives visited, $count changed" ||
    { echo "tree run: $(tail -n 1 "$work/tree.listing")" >&2; exit 1; }
}
check_per_dir() {
  [ "$(grep -c ' archives visited, ' "$work/per_dir.listing")" -eq "$dirs" ] ||
    { echo "the per-directory runs gave other than $dirs summaries" >&2; exit 1; }
}

ways=(tree per_dir)
bench_rounds "$rounds" "${ways[@]}"
bench_archivers
echo "$count archives in $dirs directories"
print_medians 8 - "${ways[@]}"
echo "tree / per_dir  $(ratio "${med[tree]}" "${med[per_dir]}")"
