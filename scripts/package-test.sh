#!/usr/bin/env bash
# Tests dizscrub as a sysop gets it, from a configured and built build
# directory (default build/):
#  - the Debian package: builds it with CPack, checks its control fields,
#    checks that it leaves the other package named scrub alone (no
#    usr/bin/scrub, no Conflicts or Replaces that would take it over), that
#    its programs are stripped and load the system's C library and zlib with
#    Depends naming their packages, and that it carries its copyright file,
#    a changelog of its own version and the example word file, which the
#    unpacked dizscrub reads; unpacks it with dpkg-deb into a
#    temporary root and cleans a sample file area with the unpacked
#    usr/bin/dizscrub; fails on any error lintian reports, but bogus-mail-host
#    while the maintainer is the placeholder (an address at .invalid);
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
if grep -q '^DIZSCRUB_STATIC:BOOL=ON$' "$build/CMakeCache.txt"; then
  echo "package-test: $build is linked fully static (DIZSCRUB_STATIC); the package is made from the default link mode" >&2
  exit 1
fi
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
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
has() { grep -qx "./$1" <<<"$contents"; }
has usr/share/doc/dizscrub/copyright || fail "no copyright file in the package"
has usr/share/doc/dizscrub/changelog.Debian.gz || fail "no changelog.Debian.gz in the package"
has usr/share/doc/dizscrub/examples/tags || fail "no example word file in the package"
# Debian's own scrub installs usr/bin/scrub: this package must neither hold
# that name nor declare that it takes that package's place.
! has usr/bin/scrub || fail "the package holds usr/bin/scrub"
for f in Conflicts Replaces Breaks Provides; do
  field "$f" | tr ',|' '\n\n' | sed 's/^ *//; s/[ (:].*//' | grep -qx scrub &&
    fail "the package's $f names the package scrub: $(field "$f")"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
log_version=$(zcat "$root/usr/share/doc/dizscrub/changelog.Debian.gz" |
  dpkg-parsechangelog -l - -S Version) || fail "changelog.Debian.gz does not parse"
[ "$log_version" = "$(field Version)" ] ||
  fail "the changelog's newest version $log_version is not the package's $(field Version)"
# Stripped, and linked as Debian wants: the C library shared by every
# program, zlib by the archivers, so that a security update of either
# reaches them.
for program in "$root"/usr/bin/* "$root"/usr/libexec/dizscrub/dos/*; do
  readelf -S "$program" | grep -q ' \.symtab ' && fail "$(basename "$program") is not stripped"
  needed=$(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }')
  grep -qx 'libc\.so\.6' <<<"$needed" || fail "$(basename "$program") does not load the shared C library"
done
for program in "$root"/usr/libexec/dizscrub/dos/*; do
  objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }' | grep -qx 'libz\.so\.1' ||
    fail "$(basename "$program") does not load the shared zlib"
done
# Depends names the package of every shared library that the unpacked
# programs need themselves (none, for programs linked statically).
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | sort -u)
for program in "$root"/usr/bin/* "$root"/usr/libexec/dizscrub/dos/*; do
  for soname in $(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }'); do
    # The dynamic loader is listed by its path, every other library as "NAME => PATH".
    lib=$(ldd "$program" | awk -v n="$soname" '
      $1 == n && $2 == "=>" { print $3 }
      $2 != "=>" && substr($1, length($1) - length(n)) == "/" n { print $1 }')
    [ -n "$lib" ] || fail "$(basename "$program") needs $soname, which is not found"
    owners=$(dpkg -S "*/$(basename "$(realpath "$lib")")" 2>/dev/null |
      sed 's/: \/.*//' | tr ',' '\n' | sed 's/^ *//; s/:.*//' | sort -u)
    [ -n "$owners" ] || fail "no package holds $lib, which $(basename "$program") loads"
    comm -12 <(echo "$owners") <(echo "$depends") | grep -q . ||
      fail "Depends ($(field Depends)) lacks the package of $lib ($owners), which $(basename "$program") loads"
  done
done
[ "$("$root/usr/bin/dizscrub" --version)" = "$version" ] || fail "unpacked dizscrub --version"
cmp -s "$root/usr/share/doc/dizscrub/examples/tags" "$top/examples/tags" ||
  fail "the package's example word file is not examples/tags"
DIZSCRUB_TAGS="$root/usr/share/doc/dizscrub/examples/tags" "$root/usr/bin/dizscrub" --tags \
  >/dev/null 2>"$work/example-tags" || fail "the example word file is refused: $(cat "$work/example-tags")"
cp -a "$work/orig" "$work/pkg-area"
# Without the archivers beside it, the unpacked dizscrub refuses the run and
# cleans nothing: it finds them only through its own layout.
mv "$root/usr/libexec" "$root/usr/libexec.away"
status=0
(cd "$work/pkg-area" && "$root/usr/bin/dizscrub" '*.ZIP' </dev/null >/dev/null 2>"$work/refused") ||
  status=$?
[ "$status" -eq 1 ] || fail "dizscrub without its archivers exited with $status, not 1"
grep -q 'nothing cleaned$' "$work/refused" ||
  fail "dizscrub without its archivers said: $(cat "$work/refused")"
check_untouched "$work/orig" "$work/pkg-area"
mv "$root/usr/libexec.away" "$root/usr/libexec"
run_scrub "$root/usr/bin/dizscrub" "$work/pkg-area"
check_cleaned "$work/orig" "$work/pkg-area"
echo "package-test: the package $(basename "$deb") cleans a sample file area"
passed=$((passed + 1))

# lintian: every error fails the test, but bogus-mail-host (in the control
# fields or the changelog) while the maintainer is the placeholder, which
# DIZSCRUB_PACKAGE_CONTACT replaces at configure time.
if ! command -v lintian >/dev/null && [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq lintian >/dev/null 2>&1 ||
    { apt-get update -qq >/dev/null 2>&1 && apt-get install -y -qq lintian >/dev/null 2>&1; } || true
fi
command -v lintian >/dev/null || fail "lintian is not installed (bash scripts/setup.sh installs it)"
status=0
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>"$work/lintian.err" || status=$?
# 2 means it found what its --fail-on level fails on, judged below; 1, that
# it could not check.
[ "$status" -eq 0 ] || [ "$status" -eq 2 ] || fail "lintian failed ($status): $(cat "$work/lintian.err")"
echo "package-test: lintian says:"
sed 's/^/  /' "$work/lintian.log"
allowed='^$'
[[ "$(field Maintainer)" = *@invalid\> ]] && allowed='^E: dizscrub: bogus-mail-host(-in-debian-changelog)? '
errors=$(grep '^E: ' "$work/lintian.log" | grep -Ev "$allowed" || true)
[ -z "$errors" ] || fail "lintian reports errors:
$errors"
echo "package-test: lintian reports no errors$([ "$allowed" = '^$' ] || echo ' but the placeholder maintainer')"
passed=$((passed + 1))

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
