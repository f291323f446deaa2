# shellcheck shell=bash
# Sourced by the loop, scale and start-up benchmarks: builds what is
# missing, makes generated file areas, and times commands.
#
# DIZSCRUB_BUILD names the build directory (default build, under the source
# tree when relative), in the default link mode: zlib and the C library
# shared. With `bench_setup both`, DIZSCRUB_BUILD_STATIC (default the same
# name with -static) is built as well, with DIZSCRUB_STATIC=ON. The
# benchmarks run whatever archivers each build holds under
# libexec/dizscrub/dos.
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_build=$(cd "$bench_root" && realpath -m -- "${DIZSCRUB_BUILD:-build}")
bench_dos=$bench_build/libexec/dizscrub/dos
bench_scrub=$bench_build/bin/dizscrub
bench_build_static=$(cd "$bench_root" && realpath -m -- "${DIZSCRUB_BUILD_STATIC:-$bench_build-static}")
bench_dos_static=$bench_build_static/libexec/dizscrub/dos
bench_scrub_static=$bench_build_static/bin/dizscrub

# bench_build_tree DIR ON|OFF: configures DIR in that link mode where it is
# not yet configured, refuses a tree configured otherwise (or with the
# sanitizers), and builds the three programs.
bench_build_tree() {
  local dir=$1 static=$2 cache=$1/CMakeCache.txt
  if [ ! -f "$cache" ]; then
    (cd "$bench_root" && cmake -S . -B "$dir" -DDIZSCRUB_STATIC="$static" >/dev/null) || exit 2
  fi
  cmake --build "$dir" --target dizscrub pkunzip pkzip >/dev/null || exit 2
  grep -qx "DIZSCRUB_STATIC:BOOL=$static" "$cache" ||
    { echo "$dir is not configured with DIZSCRUB_STATIC=$static" >&2; exit 2; }
  ! grep -qx 'DIZSCRUB_SANITIZE:BOOL=ON' "$cache" ||
    { echo "$dir is a sanitizer build; its figures would say nothing" >&2; exit 2; }
  for p in "$dir/bin/dizscrub" "$dir/libexec/dizscrub/dos/pkunzip.exe" \
    "$dir/libexec/dizscrub/dos/pkzip.exe"; do
    [ -x "$p" ] || { echo "not built: $p" >&2; exit 2; }
  done
}

# bench_setup [both]: the builds, a work directory removed at the end, and
# the helpers every benchmark uses.
bench_setup() {
  (cd "$bench_root" && DIZSCRUB_SETUP=build . scripts/setup.sh >&2)
  bench_build_tree "$bench_build" OFF
  [ "${1:-}" != both ] || bench_build_tree "$bench_build_static" ON
  bench_work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/dizscrub-bench-XXXXXX")
  trap 'rm -rf "$bench_work"' EXIT
  cc -O2 -o "$bench_work/run_pairs" "$bench_root/bench/run_pairs.c"
  mkdir -p "$bench_work/stub/dos"
  cc -O2 -static -o "$bench_work/stub/dos/pkunzip.exe" "$bench_root/bench/stub_archiver.c"
  cp "$bench_work/stub/dos/pkunzip.exe" "$bench_work/stub/dos/pkzip.exe"
}

# Which archivers these figures are for: the libraries they load, or
# "static".
bench_archivers() {
  local dos=${1:-$bench_dos}
  echo "archivers in $dos: $(linked "$dos/pkzip.exe")"
}

# The shared libraries a program loads, or "static".
linked() {
  local libs
  libs=$(ldd "$1" 2>/dev/null | awk '/=>/ { sub(/\.so.*/, "", $1); printf "%s ", $1 }')
  libs=${libs% }
  echo -n "${libs:-static}"
}

# The description of every archive: two lines that stay, two tag lines.
bench_diz() {
  printf 'Some Utility v1.0 - does a useful thing\r\nfor your board, fast.\r\n'
  printf ' Courier: Moth of Iron Crane\r\n .:. Passed thru the Old Anvils .:.\r\n'
}

# make_area DIR COUNT: COUNT small archives U00001.ZIP... holding a tagged
# description, a 20 KB program and a text; the description is the first
# member in every other archive and the last in the rest.
make_area() {
  local dir=$1 count=$2 m=$bench_work/members
  if [ ! -f "$bench_work/first.zip" ]; then
    mkdir -p "$m"
    bench_diz >"$m/FILE_ID.DIZ"
    head -c 20000 /dev/urandom >"$m/UTIL.EXE"
    printf 'Read me.\r\n' >"$m/README.TXT"
    (cd "$m" && zip -q -X ../first.zip FILE_ID.DIZ UTIL.EXE README.TXT &&
      zip -q -X ../last.zip UTIL.EXE README.TXT FILE_ID.DIZ)
    bench_diz >"$bench_work/stub.diz"
  fi
  mkdir -p "$dir"
  local i
  for ((i = 1; i <= count; i++)); do
    if ((i % 2)); then cp "$bench_work/first.zip" "$dir/$(printf 'U%05d.ZIP' "$i")"
    else cp "$bench_work/last.zip" "$dir/$(printf 'U%05d.ZIP' "$i")"; fi
  done
}

# Tag lines left in the descriptions of an area's archives.
tags_left() {
  local f n=0
  for f in "$1"/*.ZIP; do
    unzip -C -p "$f" file_id.diz | grep -qi courier && n=$((n + 1))
  done
  echo "$n"
}

# Stops the benchmark when a way left tag lines in an area: DIR WHO.
no_tags_left() {
  local left
  left=$(tags_left "$1")
  [ "$left" -eq 0 ] || { echo "$2 left tags in $left archives" >&2; exit 1; }
}

# bench_rounds ROUNDS WAY...: times each way, the shell function run_WAY
# DIR, on a fresh copy of $bench_work/area in $bench_work/run, ROUNDS times,
# each round starting at another way, so that none always runs first. In
# the first round check_WAY DIR runs after the way when it is defined.
# Leaves the median nanoseconds of each way in the array med.
declare -A med
bench_rounds() {
  local rounds=$1 r k way t0 t1
  shift
  local ways=("$@")
  declare -A times
  for ((r = 0; r < rounds; r++)); do
    for ((k = 0; k < ${#ways[@]}; k++)); do
      way=${ways[$(((k + r) % ${#ways[@]}))]}
      rm -rf "$bench_work/run"
      cp -a "$bench_work/area" "$bench_work/run"
      sync
      t0=$(now_ns)
      "run_$way" "$bench_work/run"
      t1=$(now_ns)
      times[$way]="${times[$way]:-} $((t1 - t0))"
      if [ "$r" -eq 0 ] && declare -F "check_$way" >/dev/null; then "check_$way" "$bench_work/run"; fi
    done
    echo "round $((r + 1)) of $rounds done" >&2
  done
  for way in "${ways[@]}"; do
    # shellcheck disable=SC2086
    med[$way]=$(median ${times[$way]})
  done
}

now_ns() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
secs() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
per_ms() { awk -v ns="$1" -v n="$2" 'BEGIN { printf "%.2f", ns / n / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Prints the medians in med[] of the given ways, one line each, after a
# heading with the archive count and rounds: the name column WIDTH wide,
# each way's name with its first _ shown as SEP.
print_medians() {
  local width=$1 sep=$2 way
  shift 2
  printf '%d archives, median of %d rounds\n' "$count" "$rounds"
  printf "%-${width}s %9s %12s\n" way seconds ms/archive
  for way in "$@"; do
    printf "%-${width}s %9s %12s\n" "${way/_/$sep}" "$(secs "${med[$way]}")" \
      "$(per_ms "${med[$way]}" "$count")"
  done
}
