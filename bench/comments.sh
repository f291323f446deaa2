#!/usr/bin/env bash
# What the word file's comments setting costs: a generated file area of N
# small archives (default 1000; tagged descriptions, the description first
# in half of them), each with an archive comment that carries a file
# network's line, cleaned three ways, each round on fresh copies, with the
# built archivers:
#
#   run            word file: include-defaults; the comments are not read
#   comments       word file: comments, include-defaults; every comment
#                  loses its line, in the same adder run as the description
#   comments_kept  the same with "keep IFDC": every comment is read and
#                  cleaned but keeps its bytes, so the adder's run is the
#                  plain one
#
#   bench/comments.sh [N]      ROUNDS (default 3) rounds; BENCH_DIR for the files
#
# The cost should be one more extractor run per archive, and no second
# rewrite: "comments" rewrites each archive once, as "run" does.
set -euo pipefail
. "$(dirname "$0")/common.sh"
count=${1:-1000}
rounds=${ROUNDS:-3}
bench_setup
work=$bench_work
comment=$'The Rusty Anchor BBS  (09)6214233\r\nDistributed by The IFDC FileGate Project (sm)\r\n'
make_area "$work/templates" 0
# The shipped adder sets the comment on both templates, from a private
# comment file as the run's own would be.
(umask 077 && printf '%s' "$comment" >"$work/comment")
for t in first last; do
  (cd "$work" && "$bench_dos/pkzip.exe" -z "$t.zip" comment >/dev/null)
done
make_area "$work/area" "$count"
printf 'include-defaults\n' >"$work/plain.tags"
printf 'comments\ninclude-defaults\n' >"$work/comments.tags"
printf 'comments\ninclude-defaults\nkeep IFDC\n' >"$work/kept.tags"

scrub_with() { (cd "$2" && DIZSCRUB_TAGS=$1 "$bench_scrub" '*.ZIP' </dev/null >/dev/null 2>&1); }
run_run() { scrub_with "$work/plain.tags" "$1"; }
run_comments() { scrub_with "$work/comments.tags" "$1"; }
run_comments_kept() { scrub_with "$work/kept.tags" "$1"; }

# Archives whose comment still holds the network's line.
comments_with_line() {
  local f n=0
  for f in "$1"/*.ZIP; do
    unzip -z "$f" | grep -q 'IFDC FileGate' && n=$((n + 1))
  done
  echo "$n"
}
check_run() {
  no_tags_left "$1" "the run"
  [ "$(comments_with_line "$1")" -eq "$count" ] || { echo "the run changed a comment" >&2; exit 1; }
}
check_comments() {
  no_tags_left "$1" "the run with comments"
  [ "$(comments_with_line "$1")" -eq 0 ] || { echo "a comment kept its line" >&2; exit 1; }
}
check_comments_kept() {
  no_tags_left "$1" "the run with kept comments"
  [ "$(comments_with_line "$1")" -eq "$count" ] || { echo "a kept comment lost its line" >&2; exit 1; }
}

ways=(run comments comments_kept)
bench_rounds "$rounds" "${ways[@]}"
bench_archivers
print_medians 14 - "${ways[@]}"
echo "comments / run       $(ratio "${med[comments]}" "${med[run]}")"
echo "comments-kept / run  $(ratio "${med[comments_kept]}" "${med[run]}")"
