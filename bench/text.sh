#!/usr/bin/env bash
# dizscrub --text over the loose real descriptions of the shared fixtures
# (bbs-diz, 146 files) against a dry run over the same texts, each zipped
# as the description of an archive of its own, each round on fresh copies:
#
#   text     dizscrub --text 'loose/*.*': every description read, cleaned
#            and, where it changes, replaced in place; no archiver
#   dry_run  dizscrub --dry-run 'zipped/*.ZIP': the extractor and the
#            rewrite of each archive, no adder
#
#   bench/text.sh          ROUNDS (default 11) rounds; BENCH_DIR for the files;
#                          FIXTURES for the fixture folder (default
#                          ../shared/fixtures from the source tree)
#
# Goal: text within 0.5 times the dry run. Both must list the same pieces
# under the same names, and the cleaned loose texts must be what the
# extractor then gives of an archive cleaned by a batch run.
set -euo pipefail
. "$(dirname "$0")/common.sh"
fixtures=${FIXTURES:-$bench_root/../shared/fixtures}
[ -d "$fixtures/bbs-diz" ] || { echo "the fixture folder is missing: $fixtures/bbs-diz" >&2; exit 2; }
rounds=${ROUNDS:-11}
bench_setup
work=$bench_work
mkdir -p "$work/area/loose" "$work/area/zipped" "$work/one"
n=0
for f in "$fixtures"/bbs-diz/*; do
  [ "$(basename "$f")" != manifest.json ] || continue
  n=$((n + 1))
  name=$(printf 'D%04d' "$n")
  cp "$f" "$work/area/loose/$name.DIZ"
  cp "$f" "$work/one/FILE_ID.DIZ"
  (cd "$work/one" && zip -q -X "$work/area/zipped/$name.ZIP" FILE_ID.DIZ)
done
chmod -R u+w "$work/area"
count=$n

run_text() { (cd "$1" && "$bench_scrub" --text 'loose/*.*' >../text.listing); }
run_dry_run() { (cd "$1" && "$bench_scrub" --dry-run 'zipped/*.ZIP' >../dry.listing 2>/dev/null); }

# The listing's paths and pieces, by name without directory and extension,
# for the archives or texts the run changes.
pieces_by_name() {
  awk '/^- / { if (name != "") print name " " $0; next }
    / visited, / { next }
    { name = $0; sub(/^.*\//, "", name); sub(/\.[^.]*$/, "", name); print name }' "$1" | sort
}

check_text() {
  grep -q "^$count descriptions visited, .* 0 could not be cleaned\$" "$work/text.listing" ||
    { echo "text summary: $(tail -n 1 "$work/text.listing")" >&2; exit 1; }
  # The dry run lists every archive; a batch run lists those it changes,
  # as --text does.
  rm -rf "$work/batch" && cp -a "$work/area" "$work/batch"
  (cd "$work/batch" && "$bench_scrub" --batch 'zipped/*.ZIP' >../batch.listing 2>/dev/null)
  diff <(pieces_by_name "$work/text.listing") <(pieces_by_name "$work/batch.listing") >/dev/null ||
    { echo "--text and --batch list other pieces" >&2; exit 1; }
  local f name
  for f in "$1"/loose/*.DIZ; do
    name=$(basename "$f" .DIZ)
    unzip -C -p "$work/batch/zipped/$name.ZIP" file_id.diz | cmp -s - "$f" ||
      { echo "$name: --text left another text than the batch run" >&2; exit 1; }
  done
}

ways=(text dry_run)
bench_rounds "$rounds" "${ways[@]}"
printf '%d loose descriptions, median of %d rounds\n' "$count" "$rounds"
printf '%-8s %9s %12s\n' way seconds ms/text
for way in "${ways[@]}"; do
  printf '%-8s %9s %12s\n' "${way/_/-}" "$(secs "${med[$way]}")" "$(per_ms "${med[$way]}" "$count")"
done
echo "text / dry-run  $(ratio "${med[text]}" "${med[dry_run]}")  (goal 0.5 or less)"
