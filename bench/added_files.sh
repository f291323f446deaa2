#!/usr/bin/env bash
# The files that boards add inside archives, over the real file area among
# the shared fixtures (VIRUSCAN.RPT in 21 archives, OASIS.TXT in 4, SDN.ID
# in 2, SIG/_ADVERT.TXT in 1), each round on a fresh copy, with the built
# archivers, two ways:
#
#   run     word file: untouched; no member lines, so no member list
#   added   the same with a strip-file line for each of the four names:
#           every archive listed, the added files deleted in the adder run
#
#   bench/added_files.sh      ROUNDS (default 5) rounds; BENCH_DIR for the files
#
# The first round checks what "added" did, with the extractor's own member
# lists taken before and after: the 28 added files gone and every other
# member's CRC, size and name as before, the archives without added files
# untouched byte for byte, and a second run over the result rewriting no
# archive. (The e2e test added_files.real_file_area_loses_exactly_the_added_files
# checks every other member's records byte for byte.)
set -euo pipefail
. "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-5}
fixtures=$bench_root/../shared/fixtures/bbs-area
[ -d "$fixtures" ] || { echo "the fixture folder is missing: $fixtures" >&2; exit 2; }
bench_setup
work=$bench_work
mkdir "$work/area"
cp "$fixtures"/*.[zZ][iI][pP] "$work/area/"
chmod u+w "$work/area"/*
count=$(find "$work/area" -maxdepth 1 -type f | wc -l)
printf 'untouched\n' >"$work/run.tags"
printf 'untouched\nstrip-file VIRUSCAN.RPT\nstrip-file OASIS.TXT\nstrip-file SDN.ID\nstrip-file SIG/_ADVERT.TXT\n' \
  >"$work/added.tags"

scrub_with() { (cd "$2" && DIZSCRUB_TAGS=$1 "$bench_scrub" '*.*' </dev/null >/dev/null 2>&1); }
run_run() { scrub_with "$work/run.tags" "$1"; }
run_added() { scrub_with "$work/added.tags" "$1"; }

# Every archive's member list, one file: "ARCHIVE<TAB>CRC SIZE NAME".
lists() {
  local f dir=$1 out=$2
  : >"$out"
  for f in "$dir"/*; do
    (cd "$work" && rm -f list.tmp && cp "$f" probe.zip && "$bench_dos/pkunzip.exe" -l probe.zip list.tmp >/dev/null 2>&1 &&
      sed "s|^|${f##*/}	|" list.tmp >>"$out") || true
  done
  rm -f "$work/probe.zip" "$work/list.tmp"
}
lists "$work/area" "$work/before.lists"
check_added() {
  lists "$1" "$work/after.lists"
  grep -viP '\t\S+ \d+ (VIRUSCAN\.RPT|OASIS\.TXT|SDN\.ID|SIG/_ADVERT\.TXT)$' "$work/before.lists" \
    >"$work/want.lists" || true
  local gone
  gone=$(($(wc -l <"$work/before.lists") - $(wc -l <"$work/after.lists")))
  [ "$gone" -eq 28 ] || { echo "$gone members removed, not 28" >&2; exit 1; }
  cmp -s "$work/want.lists" "$work/after.lists" || { echo "other members changed" >&2; exit 1; }
  local f changed=0
  for f in "$work/area"/*; do
    if ! grep -qiP "^\Q${f##*/}\E\t\S+ \d+ (VIRUSCAN\.RPT|OASIS\.TXT|SDN\.ID|SIG/_ADVERT\.TXT)$" \
      "$work/before.lists"; then
      cmp -s "$f" "$1/${f##*/}" || changed=$((changed + 1))
    fi
  done
  [ "$changed" -eq 0 ] || { echo "$changed archives without added files changed" >&2; exit 1; }
  # The archives' inodes, times and sizes; the work files are left out.
  stamps() { (cd "$work/area" && for f in *; do stat -c '%n %i %Y.%y %s' "$1/$f"; done); }
  stamps "$1" >"$work/once"
  run_added "$1"
  stamps "$1" >"$work/twice"
  cmp -s "$work/once" "$work/twice" || { echo "the second run rewrote an archive" >&2; exit 1; }
  echo "added: 28 added files removed, every other member as before, the rest of the area untouched, a second run idle" >&2
}

ways=(run added)
bench_rounds "$rounds" "${ways[@]}"
bench_archivers
print_medians 8 - "${ways[@]}"
echo "added / run  $(ratio "${med[added]}" "${med[run]}")"
