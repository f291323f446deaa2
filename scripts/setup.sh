# Installs the Debian packages that are missing, with apt-get. Sourced by
# the project's scripts, or run as `bash scripts/setup.sh`.
#
# By default, everything that scripts/test.sh needs on a fresh machine: the
# build, the tests and their archive producers, the sanitizers, the fuzz
# targets and the package checks. With DIZSCRUB_SETUP=build, only what a
# plain build, the demo and the benchmarks need.
scrub_packages=(cmake make g++ zlib1g-dev libre2-dev  # the build
                zip unzip)                 # the sample file area and its listing
if [ "${DIZSCRUB_SETUP:-test}" != build ]; then
  scrub_packages+=(ninja-build pkg-config libgtest-dev libzip-dev tmux acl
                   nlohmann-json3-dev        # the manifest of the early archivers' archives
                   clang libclang-rt-14-dev  # fuzz targets
                   mandoc                    # the manual page's check
                   dpkg-dev file lintian)    # the Debian package's Depends, changelog and lintian
  # Producers of the archivers' differential test; node and a JDK only where
  # the machine has none.
  scrub_packages+=(libarchive-tools p7zip-full python3 tzdata)
  command -v npm >/dev/null || scrub_packages+=(nodejs npm)
  command -v jar >/dev/null || scrub_packages+=(default-jdk-headless)
fi
scrub_missing=()
for p in "${scrub_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    scrub_missing+=("$p")
done
if [ ${#scrub_missing[@]} -gt 0 ]; then
  echo "installing: ${scrub_missing[*]}" >&2
  if [ "$(id -u)" -eq 0 ]; then sudo=; else sudo=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${scrub_missing[@]}" >/dev/null
fi
unset scrub_missing scrub_packages p
