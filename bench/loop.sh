#!/usr/bin/env bash
# Cleans a generated file area of N small archives (default 1000; tagged
# descriptions, the description first in half of them) seven ways, each
# round on fresh copies of the same area, and prints the medians and the
# ratios. dizscrub and its archivers are built in both link modes: the
# default (zlib and the C library shared, as the Debian package has them)
# and fully static (DIZSCRUB_STATIC=ON).
#
#   dizscrub     dizscrub '*.ZIP' </dev/null with the built archivers, default
#                link mode
#   batch        dizscrub --batch '*.ZIP' </dev/null, its listing written to
#                a file, in the default link mode
#   static       the same as dizscrub, fully static
#   bare         the same two archivers run on each archive, with only the
#                clean description written over the extracted one between;
#                default link mode
#   bare-static  the same, fully static
#   stub         dizscrub with stand-in archivers that do nothing (the
#                extractor writes the description, the adder returns): the
#                floor of dizscrub's own work, its start-up and its two
#                program runs
#   shell        the job as a plain shell loop with Info-ZIP's unzip, awk,
#                touch -r and zip
#   shell+sync   the same loop, with a sync of each rewritten archive and of
#                its directory: as durable as the adder, which flushes both
#
#   bench/loop.sh [N [BUILD...]]   ROUNDS (default 3) rounds; BENCH_DIR for
#                                  the files
#
# Each further BUILD directory's dizscrub, with that build's archivers, is
# timed like dizscrub in the same rounds (as other1, other2...), to hold
# another build against this one.
#
# Goals: dizscrub 2.5 times faster than the shell loop or better in the
# default link mode, within 1.05 times the bare archiver runs, and batch
# within 1.05 times dizscrub.
set -euo pipefail
. "$(dirname "$0")/common.sh"
count=${1:-1000}
others=()
for other in "${@:2}"; do
  [ -x "$other/bin/dizscrub" ] || { echo "not built: $other/bin/dizscrub" >&2; exit 2; }
  others+=("$(realpath -- "$other")")
done
rounds=${ROUNDS:-3}
bench_setup both
work=$bench_work
make_area "$work/area" "$count"

run_dizscrub() { (cd "$1" && "$bench_scrub" '*.ZIP' </dev/null >/dev/null); }
run_batch() { (cd "$1" && "$bench_scrub" --batch '*.ZIP' </dev/null >"$work/batch.listing"); }
run_other() { (cd "$2" && "${others[$1]}/bin/dizscrub" '*.ZIP' </dev/null >/dev/null); }
run_static() { (cd "$1" && "$bench_scrub_static" '*.ZIP' </dev/null >/dev/null); }
# The bare runs put back the clean description (the first two lines), so
# that the adder rewrites every archive, as it does after dizscrub.
bench_diz | head -n 2 >"$work/clean.diz"
run_bare() { (cd "$1" && "$work/run_pairs" "$bench_dos" -c "$work/clean.diz" *.ZIP >/dev/null); }
run_bare_static() {
  (cd "$1" && "$work/run_pairs" "$bench_dos_static" -c "$work/clean.diz" *.ZIP >/dev/null)
}
run_stub() {
  (cd "$1" && DIZSCRUB_DRIVE=$work/stub STUB_DIZ=$work/stub.diz "$bench_scrub" '*.ZIP' \
    </dev/null >/dev/null)
}
# A piece is a tag when it holds a strip word and no keep word; these
# descriptions have no line past 79 bytes, so a line is a piece.
shell_loop() {
  local sync=$2
  (cd "$1" && for f in *.ZIP; do
    unzip -o -C -qq "$f" FILE_ID.DIZ || continue
    LC_ALL=C awk '{ u = toupper($0) }
      u ~ /RED MARSH|DEEP WAVE/ || u !~ /COURIER|MOTH|IRONCRANE|PASSED|DISTRIB|TRADE|\.:\.|OLD ANVILS/' \
      FILE_ID.DIZ >temp.new
    touch -r FILE_ID.DIZ temp.new
    mv temp.new FILE_ID.DIZ
    zip -q "$f" FILE_ID.DIZ
    [ "$sync" = no ] || sync "$f" .
  done)
}
run_shell() { shell_loop "$1" no; }
run_shell_sync() { shell_loop "$1" yes; }

check_dizscrub() { no_tags_left "$1" dizscrub; }
check_static() { no_tags_left "$1" static; }
check_batch() {
  no_tags_left "$1" batch
  local want="$count archives visited, $count changed, $((2 * count)) pieces dropped, 0 files removed, 0 could not be cleaned; "
  [[ "$(tail -n 1 "$work/batch.listing")" == "$want"* ]] ||
    { echo "batch summary: $(tail -n 1 "$work/batch.listing")" >&2; exit 1; }
}
check_shell() { no_tags_left "$1" shell; }

ways=(dizscrub batch static bare bare_static stub shell shell_sync)
for k in "${!others[@]}"; do
  eval "run_other$((k + 1))() { run_other $k \"\$1\"; }"
  eval "check_other$((k + 1))() { no_tags_left \"\$1\" other$((k + 1)); }"
  ways+=("other$((k + 1))")
done
bench_rounds "$rounds" "${ways[@]}"
s=${med[dizscrub]}
bench_archivers "$bench_dos"
bench_archivers "$bench_dos_static"
printf '%d archives, median of %d rounds\n' "$count" "$rounds"
printf '%-11s %9s %12s\n' way seconds ms/archive
for way in "${ways[@]}"; do
  name=${way/_/+}
  name=${name/bare+static/bare-static}
  printf '%-11s %9s %12s\n' "$name" "$(secs "${med[$way]}")" "$(per_ms "${med[$way]}" "$count")"
done
echo "shell / dizscrub            $(ratio "${med[shell]}" "$s")  (goal 2.5 or more)"
echo "shell / static              $(ratio "${med[shell]}" "${med[static]}")"
echo "shell+sync / dizscrub       $(ratio "${med[shell_sync]}" "$s")"
echo "dizscrub / bare             $(ratio "$s" "${med[bare]}")  (goal 1.05 or less)"
echo "batch / dizscrub            $(ratio "${med[batch]}" "$s")  (goal 1.05 or less)"
echo "static / bare-static        $(ratio "${med[static]}" "${med[bare_static]}")"
echo "dizscrub / static           $(ratio "$s" "${med[static]}")"
echo "dizscrub / stub             $(ratio "$s" "${med[stub]}")"
for k in "${!others[@]}"; do
  echo "other$((k + 1)): ${others[$k]}"
  echo "  shell / other$((k + 1))           $(ratio "${med[shell]}" "${med[other$((k + 1))]}")"
  echo "  other$((k + 1)) / dizscrub        $(ratio "${med[other$((k + 1))]}" "$s")"
done
