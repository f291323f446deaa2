#!/usr/bin/env bash
# Peak resident memory and time of each archiver on an archive of N members
# (default 400,000), the description among the last of them, against the
# same archive's size: the archivers walk the central directory through
# one buffer, so their memory must not grow with it.
#
#   bench/members.sh [N]
#
# The archivers are started by GNU time, whose own small size is what the
# child's figure inherits. DIZSCRUB_BUILD names the build directory (default
# build); BENCH_DIR is where the archive goes (default TMPDIR or /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-400000}
build=${DIZSCRUB_BUILD:-build}
if [ ! -x "$build/libexec/dizscrub/dos/pkzip.exe" ] || [ ! -x /usr/bin/time ]; then
  . scripts/setup.sh
  [ -x /usr/bin/time ] || apt-get install -y -qq time >/dev/null
  [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target pkunzip pkzip >/dev/null
fi
dos=$(cd "$build/libexec/dizscrub/dos" && pwd)
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/members-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work/many.zip" "$count" <<'EOF'
import sys, zipfile
path, count = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
    for i in range(count - 10):
        z.writestr(zipfile.ZipInfo(f"m/{i:07d}.txt", (1995, 3, 14, 21, 7, 42)), b"x")
    z.writestr(zipfile.ZipInfo("FILE_ID.DIZ", (1995, 3, 14, 21, 7, 42)),
               b"Some Utility\r\n Passed by COURIER\r\n")
    for i in range(9):
        z.writestr(zipfile.ZipInfo(f"z/{i}.txt", (1995, 3, 14, 21, 7, 42)), b"y")
EOF
size=$(stat -c %s "$work/many.zip")
measure() {  # label, program, option
  (cd "$work" && /usr/bin/time -f '%M %e' -o "$work/time.out" "$dos/$2" "$3" many.zip file_id.diz \
    >/dev/null)
  read -r kb secs <"$work/time.out"
  printf '%-10s peak %6d KiB  %6.2f s\n' "$1" "$kb" "$secs"
}
echo "archive: $count members, $((size / 1024)) KiB"
measure extractor pkunzip.exe -o
printf 'Some Utility\r\n' >"$work/file_id.diz"
measure adder pkzip.exe -a
unzip -tqq "$work/many.zip"
echo "(goal: under 16384 KiB each)"
