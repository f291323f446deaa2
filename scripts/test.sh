#!/usr/bin/env bash
# Installs what is missing, builds dizscrub three times (plain in the
# package's link mode, fully static, and with the address and
# undefined-behaviour sanitizers) and runs every test in each build; the
# plain build is also packaged and installed and run from there.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
bash tests/archivers/producers/install.sh

jobs=${DIZSCRUB_JOBS:-$(nproc 2>/dev/null || echo 2)}
build() {
  local dir=$1; shift
  local gen=()
  [ -f "$dir/CMakeCache.txt" ] || gen=(-G Ninja)
  cmake -S . -B "$dir" "${gen[@]}" -DDIZSCRUB_WERROR=ON -DDIZSCRUB_TESTS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}
build build -DDIZSCRUB_STATIC=OFF
# A build without tests fails here rather than pass with none run.
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300 --no-tests=error)
# The Debian package and the install layout, from the plain build.
bash scripts/package-test.sh build
build build-static -DDIZSCRUB_STATIC=ON
(cd build-static && ctest --output-on-failure -j "$jobs" --timeout 300 --no-tests=error)
build build-asan -DDIZSCRUB_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 600 --no-tests=error)

# The fuzz targets, each for a short fixed budget over its seed corpus, and
# every kept regression input.
bash scripts/fuzz.sh "${DIZSCRUB_FUZZ_SECONDS:-60}"
