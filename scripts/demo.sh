#!/usr/bin/env bash
# Builds dizscrub if needed, makes the sample file area in a temporary
# directory, cleans it from a work directory of its own and shows each
# description before and after; both directories go when the demo ends.
# With a terminal on standard input dizscrub waits for a key after each
# description; with /dev/null it runs straight through.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what the build and the sample need: cmake, a compiler, zlib, zip.
DIZSCRUB_SETUP=build . scripts/setup.sh
[ -f build/CMakeCache.txt ] || cmake -S . -B build >/dev/null
cmake --build build --target dizscrub pkunzip pkzip >/dev/null
top=$PWD
area=$(mktemp -d /tmp/dizscrub-sample-XXXXXX)
# The run's work files stay in a directory of their own, never among the
# archives, as a sysop runs it.
work=$(mktemp -d /tmp/dizscrub-work-XXXXXX)
trap 'rm -rf "$area" "$work"' EXIT
bash scripts/make-sample.sh "$area" >/dev/null

show() {
  for z in "$area"/*.ZIP; do
    echo "---- $(basename "$z")"
    if unzip -C -l "$z" file_id.diz >/dev/null 2>&1; then
      unzip -C -l "$z" file_id.diz | awk 'NR == 4 { print "(stored " $2 " " $3 ")" }'
      unzip -C -p "$z" file_id.diz | tr -d '\r'
    else
      echo "(no description)"
    fi
  done
}

echo "==== Descriptions before"
show
echo
echo "==== Running: dizscrub '$area/*.ZIP' from the work directory $work"
[ -t 0 ] && echo "(press a key after each description)"
(cd "$work" && "$top/build/bin/dizscrub" "$area/*.ZIP")
echo
echo "==== Descriptions after"
show
