#!/usr/bin/env bash
# The adder's deletion against the number of names it is given, and the
# extractor's member list against the number of members:
#
#   bench/delete.sh [ROUNDS] [LIST_MEMBERS]
#
# An upload of 70,001 empty members (FILE_ID.DIZ, AD000000.TXT ..., and a
# README.TXT), made by python's zipfile: `pkzip.exe -d` with the 65,536
# names of AD members that a plan may hold, against `-d` with one of those
# names, each on a fresh copy of the archive, ROUNDS times (default 7) in
# turns; the medians and their ratio (goal: at most 1.5). The same 65,536
# names against the archive made read-only, which is refused before the
# walk. Then `pkunzip.exe -l` over an archive of LIST_MEMBERS members
# (default 1,000,000) and its peak resident memory (goal: at most 8 MiB).
# DIZSCRUB_BUILD names the build directory (default build); BENCH_DIR is
# where the archives go (default TMPDIR or /tmp).
set -euo pipefail
. "$(dirname "$0")/common.sh"
rounds=${1:-7}
list_members=${2:-1000000}
bench_setup
cc -O2 -static -o "$bench_work/peak_rss" "$bench_root/bench/peak_rss.c"
make_archive="$bench_root/tests/archivers/producers/many_members.py"
adder=$bench_dos/pkzip.exe
extractor=$bench_dos/pkunzip.exe
bench_archivers

python3 "$make_archive" "$bench_work/M.ZIP" 70001 "$bench_work/names"
mapfile -t all_names <"$bench_work/names"
many=("${all_names[@]:0:65536}")
one=("${all_names[5]}")
echo "archive: 70,001 members, $(($(stat -c %s "$bench_work/M.ZIP") / 1024)) KiB"

# Seconds one deletion takes, from the adder's start to its end: the copy
# of the archive, and what the shell spends on the names, stay outside.
delete_time() {
  cp "$bench_work/M.ZIP" "$bench_work/T.ZIP"
  (cd "$bench_work" && ./peak_rss "$adder" -d T.ZIP "$@" >/dev/null 2>"$bench_work/del.err")
  awk '$1 == "elapsed_s" { print $2 }' "$bench_work/del.err"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$bench_work/one.times"
: >"$bench_work/many.times"
for ((r = 0; r < rounds; r++)); do
  delete_time "${one[@]}" >>"$bench_work/one.times"
  delete_time "${many[@]}" >>"$bench_work/many.times"
done
one_s=$(median <"$bench_work/one.times")
many_s=$(median <"$bench_work/many.times")
printf '%-28s median %.4f s of %d\n' "-d, one name" "$one_s" "$rounds"
printf '%-28s median %.4f s of %d\n' "-d, 65,536 names" "$many_s" "$rounds"
awk -v a="$many_s" -v b="$one_s" 'BEGIN { printf "ratio 65,536 names / one name: %.2fx (goal: at most 1.5x)\n", a / b }'

cp "$bench_work/M.ZIP" "$bench_work/T.ZIP"
chmod 0444 "$bench_work/T.ZIP"
if (cd "$bench_work" && ./peak_rss "$adder" -d T.ZIP "${many[@]}" >/dev/null 2>"$bench_work/del.err"); then
  echo "the read-only archive was not refused" >&2
  exit 1
fi
printf '%-28s %.4f s (refused before the walk)\n' "-d, 65,536 names, read-only" \
  "$(awk '$1 == "elapsed_s" { print $2 }' "$bench_work/del.err")"
rm -f "$bench_work/T.ZIP" "$bench_work/M.ZIP"

python3 - "$bench_work/L.ZIP" "$list_members" <<'PY'
import sys, zipfile
path, count = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
    when = (1995, 3, 14, 21, 7, 42)
    z.writestr(zipfile.ZipInfo("FILE_ID.DIZ", when), b"Tool 1.0\r\n")
    for i in range(count - 1):
        z.writestr(zipfile.ZipInfo(f"m/{i:07d}.txt", when), b"x")
PY
(cd "$bench_work" && ./peak_rss "$extractor" -l L.ZIP 'members.$$$' >/dev/null 2>"$bench_work/list.err")
kb=$(awk '$1 == "peak_rss" { print $2 }' "$bench_work/list.err")
lines=$(wc -l <"$bench_work/members.\$\$\$")
list_kb=$(($(stat -c %s "$bench_work/members.\$\$\$") / 1024))
printf -- '-l over %d members (%d KiB archive, a list of %d lines, %d KiB): peak %d KiB (goal: at most 8192 KiB)\n' \
  "$list_members" "$(($(stat -c %s "$bench_work/L.ZIP") / 1024))" "$lines" "$list_kb" "$kb"
