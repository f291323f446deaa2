# Sourced by the project's scripts: installs the Debian packages that the
# build, the tests and the sample need, only those that are missing.
scrub_packages=(cmake ninja-build g++ pkg-config libgtest-dev zlib1g-dev libzip-dev zip unzip tmux
                nlohmann-json3-dev  # the manifest of the early archivers' archives
                clang libclang-rt-14-dev acl
                mandoc dpkg-dev file)  # manual page check; the Debian package's Depends
scrub_missing=()
# Producers of the archivers' differential test; node and a JDK only where
# the machine has none.
scrub_packages+=(libarchive-tools p7zip-full python3 tzdata)
command -v npm >/dev/null || scrub_packages+=(nodejs npm)
command -v jar >/dev/null || scrub_packages+=(default-jdk-headless)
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
