#!/usr/bin/env bash
# Tests dizscrub as a sysop gets it, from a configured and built build
# directory (default build/):
#  - the Debian package: builds it with CPack, checks its control fields,
#    unpacks it with dpkg-deb into a temporary root and cleans a sample file
#    area with the unpacked usr/bin/dizscrub; checks it with lintian where
#    lintian can be had, reporting what it says without failing on it;
#  - the install layout: `cmake --install` into a temporary prefix, the
#    manual page there, and the installed bin/dizscrub cleaning a sample file
#    area, once directly and once through the find -execdir example of the
#    manual page.
# DIZSCRUB_DRIVE is unset throughout, so dizscrub finds its archivers only
# through the layout it was installed in.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/CPackConfig.cmake" ] || { echo "package-test: $build is not configured" >&2; exit 1; }
unset DIZSCRUB_DRIVE

top=$PWD
work=$(mktemp -d /tmp/dizscrub-package-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
passed=0

fail() {
  echo "package-test: FAIL: $*" >&2
  exit 1
}

# The description of an archive with the carriage returns taken out;
# "(none)" when it has none.
description() {
  if unzip -C -l "$1" file_id.diz >/dev/null 2>&1; then
    unzip -C -p "$1" file_id.diz | tr -d '\r'
  else
    echo "(none)"
  fi
}

# What the description must become, from the text itself: every line that
# holds a tag word and no protected name is dropped. Every line of the sample
# is shorter than a piece (79 bytes), so lines and pieces are the same.
expected_description() {
  awk '
    length($0) >= 79 { print "sample line too long for this check"; exit 1 }
    {
      u = toupper($0)
      tag = u ~ /COURIER|MOTH|IRONCRANE|PASSED|DISTRIB|TRADE|OLD ANVILS/ || index(u, ".:.")
      if (tag && !(index(u, "RED MARSH") || index(u, "DEEP WAVE"))) next
      print
    }'
}

# One line per member: the description's stored date and time; for every
# other member its name, date and time and the sum of its contents.
members() {
  local z=$1 name date listed=0
  while read -r date name; do
    listed=$((listed + 1))
    if [ "${name,,}" = file_id.diz ]; then
      echo "description $date"
    else
      echo "$name $date $(unzip -p "$z" "$name" | md5sum | cut -d' ' -f1)"
    fi
  done < <(unzip -Z -T "$z" | awk 'NF == 8 && $7 ~ /^[0-9]+\.[0-9]+$/ { print $7, $8 }')
  [ "$listed" -gt 0 ] || fail "no members listed in $z"
}

# check_cleaned ORIGINAL-AREA CLEANED-AREA: every archive of the cleaned area
# holds its original description less the tags, with the same date, every
# other member as it was, and passes unzip's test; an archive without a
# description is byte for byte the same.
check_cleaned() {
  local orig=$1 area=$2 z name before after tagged=0
  for z in "$orig"/*.ZIP; do
    name=$(basename "$z")
    [ -f "$area/$name" ] || fail "$name is gone from $area"
    if [ "$(description "$z")" = "(none)" ]; then
      cmp -s "$z" "$area/$name" || fail "$name has no description but was changed"
      continue
    fi
    [ "$(description "$area/$name")" = "$(description "$z" | expected_description)" ] ||
      fail "$name: description not cleaned as expected:
$(description "$area/$name")"
    before=$(members "$z")
    after=$(members "$area/$name")
    [ "$after" = "$before" ] || fail "$name: dates or other members changed:
$(diff <(echo "$before") <(echo "$after"))"
    unzip -tq "$area/$name" >/dev/null || fail "$name no longer passes unzip -t"
    cmp -s "$z" "$area/$name" || tagged=$((tagged + 1))
  done
  [ "$tagged" -gt 0 ] || fail "no archive in $area was cleaned"
}

# check_untouched ORIGINAL-AREA AREA: every archive byte for byte as it was.
check_untouched() {
  local z
  for z in "$1"/*.ZIP; do
    cmp -s "$z" "$2/$(basename "$z")" || fail "$(basename "$z") was changed"
  done
}

sample() {
  bash scripts/make-sample.sh "$1" >/dev/null
}

# run_scrub BIN AREA: cleans the area as a batch run; the exit status must
# be 0. The archivers' lines on standard error are kept in a log.
run_scrub() {
  local status=0
  (cd "$2" && "$1" '*.ZIP' </dev/null >"$work/stdout" 2>>"$work/stderr") || status=$?
  [ "$status" -eq 0 ] || fail "$1 '*.ZIP' exited with $status: $(cat "$work/stderr")"
}

version=$("$build/bin/dizscrub" --version)
sample "$work/orig"

# ---- The Debian package.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$work/cpack.log")"
deb=$(ls "$work"/pkg/*.deb)
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = dizscrub ] || fail "package name $(field Package)"
[ "$(field Section)" = utils ] || fail "section $(field Section)"
[ "dizscrub $(field Version)" = "$version" ] || [[ "dizscrub $(field Version)" = "$version"-* ]] ||
  fail "package version $(field Version) against $version"
[ -n "$(field Description)" ] || fail "no description"
dpkg-deb -c "$deb" | grep -q ' ./usr/share/man/man1/dizscrub\.1\.gz$' || fail "no manual page in the package"

root=$work/root
dpkg-deb -x "$deb" "$root"
# Depends names the package of every shared library that the unpacked
# programs need themselves (none, for programs linked statically).
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | sort -u)
for program in "$root"/usr/bin/* "$root"/usr/libexec/dizscrub/dos/*; do
  for soname in $(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }'); do
    lib=$(ldd "$program" | awk -v n="$soname" '$1 == n && $2 == "=>" { print $3 }')
    [ -n "$lib" ] || fail "$(basename "$program") needs $soname, which is not found"
    owners=$(dpkg -S "*/$(basename "$(realpath "$lib")")" 2>/dev/null |
      sed 's/: \/.*//' | tr ',' '\n' | sed 's/^ *//; s/:.*//' | sort -u)
    [ -n "$owners" ] || fail "no package holds $lib, which $(basename "$program") loads"
    comm -12 <(echo "$owners") <(echo "$depends") | grep -q . ||
      fail "Depends ($(field Depends)) lacks the package of $lib ($owners), which $(basename "$program") loads"
  done
done
[ "$("$root/usr/bin/dizscrub" --version)" = "$version" ] || fail "unpacked dizscrub --version"
cp -a "$work/orig" "$work/pkg-area"
# Without the archivers beside it, the unpacked dizscrub cleans nothing: it finds
# them only through its own layout.
mv "$root/usr/libexec" "$root/usr/libexec.away"
run_scrub "$root/usr/bin/dizscrub" "$work/pkg-area"
check_untouched "$work/orig" "$work/pkg-area"
mv "$root/usr/libexec.away" "$root/usr/libexec"
run_scrub "$root/usr/bin/dizscrub" "$work/pkg-area"
check_cleaned "$work/orig" "$work/pkg-area"
echo "package-test: the package $(basename "$deb") cleans a sample file area"
passed=$((passed + 1))

# lintian, where it can be had: its findings are reported, not judged here.
if ! command -v lintian >/dev/null && [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq lintian >/dev/null 2>&1 ||
    { apt-get update -qq >/dev/null 2>&1 && apt-get install -y -qq lintian >/dev/null 2>&1; } || true
fi
if command -v lintian >/dev/null; then
  echo "package-test: lintian says:"
  lintian --tag-display-limit 0 "$deb" 2>/dev/null | sed 's/^/  /' || true
else
  echo "package-test: lintian could not be installed; package not checked with it"
fi

# ---- The install layout.
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
cmp -s "$prefix/share/man/man1/dizscrub.1" man/dizscrub.1 || fail "no manual page at share/man/man1/dizscrub.1"
cp -a "$work/orig" "$work/install-area"
run_scrub "$prefix/bin/dizscrub" "$work/install-area"
check_cleaned "$work/orig" "$work/install-area"
# The whole-tree example of the manual page, over two file areas.
mkdir -p "$work/tree"
cp -a "$work/orig" "$work/tree/utils"
cp -a "$work/orig" "$work/tree/doors"
(cd "$work" && find "$work/tree" -type f -iname '*.zip' -execdir "$prefix/bin/dizscrub" {} \; \
  </dev/null >/dev/null 2>>"$work/stderr") || fail "the find -execdir example failed"
check_cleaned "$work/orig" "$work/tree/utils"
check_cleaned "$work/orig" "$work/tree/doors"
echo "package-test: the install under a prefix cleans a sample file area, with the manual page"
passed=$((passed + 1))

echo "package-test: $passed passed, 0 failed"
cd "$top"
