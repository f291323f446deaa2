#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ with clang and runs each of
# them for SECONDS (default 60), all at once, over a copy of its seed corpus
# in fuzz/corpus/<target>/ (with its subfolder found/). Before that, every input kept under
# fuzz/regressions/<target>/ is run once. Exits nonzero when any target
# crashes, leaks, hangs or finds a broken property; the failing input is
# kept under build-fuzz/artifacts/<target>/.
#
#   bash scripts/fuzz.sh [SECONDS]
#
# New inputs the fuzzers find go to a temporary directory that is removed
# at the end: the committed corpora never change by running this.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh

seconds=${1:-60}
case $seconds in
  '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac
targets=(text_filter dos_match archive unshrink unreduce explode)
jobs=$(nproc 2>/dev/null || echo 2)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DDIZSCRUB_FUZZ=ON -DDIZSCRUB_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$jobs" --target "${targets[@]/%/_fuzz}"

# Everything a run writes goes below one directory, in memory where the
# machine has /dev/shm: the copies of the corpora, the new inputs, and the
# targets' working directories (through TMPDIR), also those a crash leaves.
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=${TMPDIR:-/tmp}
work=$(mktemp -d "$shm/dizscrub-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
export TMPDIR=$work/tmp
artifacts=$PWD/build-fuzz/artifacts
common=(-timeout=10 -rss_limit_mb=2048)

problems=()
for t in "${targets[@]}"; do
  bin=build-fuzz/fuzz/${t}_fuzz
  if [ ! -x "$bin" ]; then
    echo "$t: $bin was not built" >&2
    problems+=("$t: not built")
    continue
  fi
  for input in fuzz/regressions/"$t"/*; do
    [ -f "$input" ] || continue
    if ! "$bin" "${common[@]}" "$input" >"$work/$t.regression.log" 2>&1; then
      echo "$t: regression input $input fails:" >&2
      tail -n 40 "$work/$t.regression.log" >&2
      problems+=("$t: regression input $input fails")
    fi
  done
done

pids=()
for t in "${targets[@]}"; do
  bin=build-fuzz/fuzz/${t}_fuzz
  [ -x "$bin" ] || continue
  mkdir -p "$artifacts/$t"
  cp -R fuzz/corpus/"$t" "$work/$t"
  extra=()
  # The archivers print a message for each archive they refuse; these would
  # drown the fuzzer's own output, which still reaches the log (as do the
  # sanitizers' reports).
  [ "$t" = archive ] && extra=(-close_fd_mask=2)
  "$bin" "${common[@]}" ${extra[@]+"${extra[@]}"} -max_total_time="$seconds" \
    -artifact_prefix="$artifacts/$t/" "$work/$t" >"$work/$t.log" 2>&1 &
  pids+=("$t:$!")
done

for entry in "${pids[@]}"; do
  t=${entry%%:*}
  if wait "${entry#*:}"; then
    summary=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$t.log" | tail -n 1 || true)
    echo "$t: ok ${summary:-}"
  else
    echo "$t: FAILED; input kept under $artifacts/$t/" >&2
    tail -n 60 "$work/$t.log" >&2
    problems+=("$t: fuzzing failed, input under $artifacts/$t/")
  fi
done

if [ ${#problems[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${problems[@]}" >&2
  failed=0
  for t in "${targets[@]}"; do
    printf '%s\n' "${problems[@]}" | grep -q "^$t: " && failed=$((failed + 1))
  done
  echo "fuzz: $(( ${#targets[@]} - failed )) passed, $failed failed"
  exit 1
fi
echo "all fuzz targets ran ${seconds}s without a failure"
echo "fuzz: ${#targets[@]} passed, 0 failed"
