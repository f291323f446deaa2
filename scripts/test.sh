#!/usr/bin/env bash
# Installs what is missing, builds dizscrub three times (plain in the
# package's link mode, fully static, and with the address and
# undefined-behaviour sanitizers) and runs every test in each build; the
# plain build is also packaged and installed and run from there; the fuzz
# targets run last.
#
# Each stage prints one line; its whole output goes to a log under
# build/logs/. A stage that fails prints what tells why (for the tests, the
# output of every failing test; for a build, its errors) and ends the run
# with status 1. A skipped test gets one line with the reason it gave.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${DIZSCRUB_JOBS:-$(nproc 2>/dev/null || echo 2)}
logs=build/logs
mkdir -p "$logs"
rm -f "$logs"/*.log
started=$SECONDS
echo "test.sh: each stage's output is in $logs/"

took() {
  local s=$((SECONDS - $1))
  if [ "$s" -ge 60 ]; then echo "$((s / 60)) min $((s % 60)) s"; else echo "$s s"; fi
}

# The log without the build tool's progress lines ("[12/174] Building ..."),
# which leaves a build's errors and warnings, a configure's messages and a
# script's own lines.
relevant() {
  grep -Ev '^\[[0-9]+/[0-9]+\] ' "$1" || true
}

# failed NAME LOG COMMAND...: says that the stage failed, prints what
# COMMAND prints (what tells why) and ends the run.
failed() {
  local name=$1 log=$2
  shift 2
  echo "$name: FAILED; the whole output is in $log"
  echo "---- $name"
  "$@"
  echo "---- end of $name"
  echo "test.sh: FAILED at $name after $(took "$started")"
  exit 1
}

# run_stage NAME LOG COMMAND...: runs the command with its output in LOG;
# on failure prints the relevant part of LOG and stops.
run_stage() {
  local name=$1 log=$2 start=$SECONDS status=0
  shift 2
  "$@" >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || failed "$name" "$log" relevant "$log"
  stage_took=$(took "$start")
}

# The stages' commands run where errexit does not reach (on the left of
# ||), so each chains its steps with &&.
install_all() {
  bash scripts/setup.sh && bash tests/archivers/producers/install.sh
}

build_tree() {
  local dir=$1
  shift
  local gen=()
  [ -f "$dir/CMakeCache.txt" ] || gen=(-G Ninja)
  cmake -S . -B "$dir" "${gen[@]}" -DDIZSCRUB_WERROR=ON -DDIZSCRUB_TESTS=ON "$@" &&
    cmake --build "$dir" -j "$jobs"
}

# ctest_outcomes BUILD CTEST-LOG: one line per test that did not pass, from
# ctest's closing lists and the output each test left in LastTest.log:
#   skip<TAB>NAME<TAB>REASON     for a skipped or disabled test
#   fail<TAB>NUMBER<TAB>NAME     for a failed one, its output following,
#                                each line behind a "|"
ctest_outcomes() {
  awk '
    FNR == 1 { file++ }
    # ctest output: "  621 - suite.name  # GetParam() = x (Skipped)"
    file == 1 && match($0, /^[ \t]*[0-9]+ - .* \([^()]+\)$/) {
      line = $0
      sub(/^[ \t]+/, "", line)
      number = line; sub(/ .*/, "", number)
      why = line; sub(/.*\(/, "", why); sub(/\)$/, "", why)
      name = line; sub(/^[0-9]+ - /, "", name); sub(/ \([^()]+\)$/, "", name)
      sub(/  # GetParam\(\).*/, "", name)
      outcome[number] = why; names[number] = name; order[++count] = number
      next
    }
    # LastTest.log: "621/725 Test: NAME", then "Output:", a rule, the
    # output, "<end of output>".
    file == 2 && /^[0-9]+\/[0-9]+ Test: / { n = $1; sub(/\/.*/, "", n); inside = 0; next }
    file == 2 && /^Output:$/ { getline; inside = 1; next }
    file == 2 && /^<end of output>$/ { inside = 0; next }
    file == 2 && inside {
      output[n] = output[n] "|" $0 "\n"
      # GoogleTest: "FILE:LINE: Skipped", the reason, "[  SKIPPED ] NAME".
      if ($0 ~ /: Skipped$/) { reading[n] = 1; where[n] = $0; sub(/: Skipped$/, "", where[n]) }
      else if ($0 ~ /^\[  SKIPPED \]/) reading[n] = 0
      else if (reading[n]) reason[n] = reason[n] (reason[n] == "" ? "" : " ") $0
    }
    END {
      for (i = 1; i <= count; i++) {
        n = order[i]
        if (outcome[n] == "Skipped" || outcome[n] == "Disabled") {
          r = reason[n]
          if (outcome[n] == "Disabled") r = "disabled in the tests'\'' CMake files"
          else if (r == "" && where[n] != "") r = "no reason given, at " where[n]
          else if (r == "") r = "no reason given"
          printf "skip\t%s\t%s\n", names[n], r
        } else {
          printf "fail\t%s\t%s (%s)\n", n, names[n], outcome[n]
          printf "%s", output[n] == "" ? "|(no output recorded)\n" : output[n]
        }
      }
    }' "$2" "$1/Testing/Temporary/LastTest.log"
}

first_skips=
first_tree=
# test_tree BUILD TIMEOUT: runs every test of a build; one line with the
# counts, one line per skipped test (or one saying they are those of the
# first tree), and on failure each failing test's output in full.
test_tree() {
  local dir=$1 timeout=$2 log=$logs/test-$1.log start=$SECONDS status=0
  (cd "$dir" && ctest -j "$jobs" --timeout "$timeout" --no-tests=error) >"$log" 2>&1 ||
    status=$?
  local outcomes total skips failures
  outcomes=$(ctest_outcomes "$dir" "$log" 2>/dev/null || true)
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)
  skips=$(grep -c '^skip' <<<"$outcomes" || true)
  failures=$(grep -c '^fail' <<<"$outcomes" || true)
  if [ "$status" -ne 0 ]; then
    # Without a failed test to show (no tests found, ctest itself
    # failing), ctest's own lines tell why.
    [ "$failures" -gt 0 ] || failed "tests $dir" "$log" cat "$log"
    echo "tests $dir: $((${total:-0} - skips - failures)) passed, $skips skipped, $failures failed"
    failed "tests $dir" "$log" awk -F'\t' '
      /^fail\t/ { print "---- " $3; next }
      /^\|/ { print substr($0, 2) }' <<<"$outcomes"
  fi
  echo "tests $dir: $((total - skips)) passed, $skips skipped, 0 failed ($(took "$start"))"
  local lines
  lines=$(awk -F'\t' '/^skip\t/ { print "  skipped " $2 ": " $3 }' <<<"$outcomes")
  if [ -n "$first_tree" ] && [ "$skips" -gt 0 ] && [ "$lines" = "$first_skips" ]; then
    echo "  skipped: the same $skips as in $first_tree"
  elif [ -n "$lines" ]; then
    echo "$lines"
  fi
  if [ -z "$first_tree" ]; then
    first_tree=$dir
    first_skips=$lines
  fi
}

run_stage install "$logs/install.log" install_all
installed=$(sed -n 's/^installing: //p' "$logs/install.log" | wc -w)
echo "install: ok, $installed packages installed with apt-get ($stage_took)"

run_stage "build build" "$logs/build-build.log" build_tree build -DDIZSCRUB_STATIC=OFF
echo "build build (the package's link mode): ok ($stage_took)"
# A build without tests fails here rather than pass with none run.
test_tree build 300

# The Debian package and the install layout, from the plain build.
run_stage "package test" "$logs/package-test.log" bash scripts/package-test.sh build
echo "$(sed -n 's/^package-test: \([0-9]* passed, [0-9]* failed\)$/package test: \1/p' \
  "$logs/package-test.log") ($stage_took)"

run_stage "build build-static" "$logs/build-build-static.log" build_tree build-static -DDIZSCRUB_STATIC=ON
echo "build build-static (fully static): ok ($stage_took)"
test_tree build-static 300

run_stage "build build-asan" "$logs/build-build-asan.log" \
  build_tree build-asan -DDIZSCRUB_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
echo "build build-asan (AddressSanitizer and UBSan): ok ($stage_took)"
test_tree build-asan 600

# The fuzz targets, each for a short fixed budget over its seed corpus, and
# every kept regression input.
run_stage fuzz "$logs/fuzz.log" bash scripts/fuzz.sh "${DIZSCRUB_FUZZ_SECONDS:-60}"
echo "$(sed -n 's/^\(fuzz: [0-9]* passed, [0-9]* failed\)$/\1/p' "$logs/fuzz.log"), \
${DIZSCRUB_FUZZ_SECONDS:-60} s each ($stage_took)"

echo "test.sh: every stage passed in $(took "$started")"
