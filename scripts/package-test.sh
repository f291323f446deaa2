#!/usr/bin/env bash
# Tests dizscrub as a sysop gets it, from a configured and built build
# directory (default build/):
#  - the Debian package: builds it with CPack, checks its control fields,
#    checks that it leaves the other package named scrub alone (no
#    usr/bin/scrub, no Conflicts or Replaces that would take it over), that
#    its programs are stripped and load the system's C library and zlib with
#    Depends naming their packages, and that it carries its copyright file,
#    a changelog of its own version, the example word file, which the
#    unpacked dizscrub reads, and the examples of a nightly run for cron and
#    systemd, checked for the shape cron reads and by systemd-analyze verify
#    (where the machine has it), and run (with a dizscrub that walks a tree)
#    over a tree of file areas; unpacks it with dpkg-deb into a
#    temporary root and cleans a sample file area with the unpacked
#    usr/bin/dizscrub; fails on any error lintian reports, but bogus-mail-host
#    while the maintainer is the placeholder (an address at .invalid);
#  - the install layout: `cmake --install` into a temporary prefix, the
#    manual page there, and the installed bin/dizscrub cleaning a sample file
#    area, once directly and once archive by archive, each named alone as
#    find -execdir names it.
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

# check_cron FILE: the example cron.d file has the shape cron reads: every
# line a comment, a blank line, NAME=VALUE or a job of five time fields, the
# user root and a command with no bare % (which cron makes a line break),
# and a line break at its end, without which cron drops the last line.
check_cron() {
  local file=$1 name line jobs=0 f i
  name=$(basename "$file")
  [ -z "$(tail -c 1 "$file")" ] || fail "$name does not end with a line break"
  while IFS= read -r line; do
    case $line in '' | '#'*) continue ;; esac
    [[ $line =~ ^[A-Za-z_][A-Za-z0-9_]*= ]] && continue
    read -r -a f <<<"$line"
    [ "${#f[@]}" -ge 7 ] || fail "$name: not a cron job: $line"
    for i in 0 1 2 3 4; do
      [[ ${f[i]} =~ ^(\*|[0-9A-Za-z]+(-[0-9A-Za-z]+)?)(/[0-9]+)?(,(\*|[0-9A-Za-z]+(-[0-9A-Za-z]+)?)(/[0-9]+)?)*$ ]] ||
        fail "$name: time field $((i + 1)) '${f[i]}' is not cron's: $line"
    done
    [ "${f[5]}" = root ] || fail "$name: the job runs as ${f[5]}, not root: $line"
    [[ $line != *%* ]] || fail "$name: a % in the command: $line"
    jobs=$((jobs + 1))
  done <"$file"
  [ "$jobs" -eq 1 ] || fail "$name holds $jobs jobs, not one"
}

# The command that the example cron job and the example service run, with
# the file area at AREA, the work directory at STATE and the program at BIN.
cron_command() {
  grep -v '^#' "$1" | grep -E '^[^=]+ root ' | sed 's/^\([^ ]* *\)\{6\}//'
}
service_command() {
  sed -n 's/^ExecStart=//p' "$1"
}
placed() { # placed AREA STATE BIN: the examples' paths moved to these
  sed -e "s|/srv/bbs/files|$1|g" -e "s|/var/lib/dizscrub|$2|g" -e "s|/usr/bin/dizscrub|$3|g"
}

# check_schedules ROOT: the package's examples of a nightly run, for cron and
# for a systemd timer. The cron job has cron's shape, the service and timer
# pass systemd-analyze verify (where the machine has it), and both run the
# same command, which (with a dizscrub that walks a tree) cleans a tree of
# file areas and, on the next night, prints nothing.
check_schedules() {
  local root=$1 ex=$1/usr/share/doc/dizscrub/examples status=0
  local f
  for f in dizscrub.cron dizscrub.service dizscrub.timer; do
    [ -f "$ex/$f" ] || fail "no example $f in the package"
    cmp -s "$ex/$f" "$top/examples/$f" || fail "the package's $f is not examples/$f"
  done
  check_cron "$ex/dizscrub.cron"
  grep -qx 'WorkingDirectory=/var/lib/dizscrub' "$ex/dizscrub.service" ||
    fail "dizscrub.service does not run in /var/lib/dizscrub"
  [[ $(cron_command "$ex/dizscrub.cron") = *"cd /var/lib/dizscrub && dizscrub "*" </dev/null" ]] ||
    fail "the cron job does not run dizscrub in /var/lib/dizscrub: $(cron_command "$ex/dizscrub.cron")"
  local from_cron from_service
  from_cron=$(cron_command "$ex/dizscrub.cron" | sed 's/.* && dizscrub /dizscrub /; s| </dev/null$||')
  from_service=$(service_command "$ex/dizscrub.service" | sed 's|^/usr/bin/dizscrub |dizscrub |')
  [ "$from_cron" = "$from_service" ] ||
    fail "the cron job runs '$from_cron' and the service '$from_service'"
  if command -v systemd-analyze >/dev/null; then
    # As installed, but for the program's path, which is the unpacked one.
    mkdir "$work/units"
    placed /srv/bbs/files /var/lib/dizscrub "$root/usr/bin/dizscrub" <"$ex/dizscrub.service" \
      >"$work/units/dizscrub.service"
    cp "$ex/dizscrub.timer" "$work/units/"
    (cd "$work/units" && systemd-analyze verify --man=no ./dizscrub.timer ./dizscrub.service) \
      >"$work/verify.log" 2>&1 || status=$?
    if [ "$status" -ne 0 ] || [ -s "$work/verify.log" ]; then
      fail "systemd-analyze verify of the service and timer ($status): $(cat "$work/verify.log")"
    fi
    echo "package-test: the example cron job has cron's shape; the service and timer pass systemd-analyze verify"
  else
    echo "package-test: the example cron job has cron's shape; no systemd-analyze to verify the service and timer"
  fi
  if ! "$root/usr/bin/dizscrub" --help | grep -q -- --recursive; then
    echo "package-test: the examples' command is not run: this dizscrub has no --recursive"
    return
  fi
  # The nightly command over a tree of two file areas, one below the other,
  # from a private work directory: the first night cleans both, the second
  # prints nothing and exits 0.
  local night
  mkdir -m 700 "$work/state"
  mkdir -p "$work/nightly/utils"
  cp -a "$work/orig"/. "$work/nightly/"
  cp -a "$work/orig"/. "$work/nightly/utils/"
  for night in first second; do
    status=0
    (export PATH="$root/usr/bin:$PATH"; cd / &&
      eval "$(cron_command "$ex/dizscrub.cron" | placed "$work/nightly" "$work/state" "$root/usr/bin/dizscrub")") \
      >"$work/night.out" 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "the example cron job's $night night exited with $status: $(cat "$work/night.out")"
    [ "$night" = first ] || [ ! -s "$work/night.out" ] ||
      fail "the example cron job printed on a night with nothing to do: $(cat "$work/night.out")"
  done
  check_cleaned "$work/orig" "$work/nightly"
  check_cleaned "$work/orig" "$work/nightly/utils"
  echo "package-test: the examples' nightly command cleans a tree of file areas, and the next night is silent"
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
check_schedules "$root"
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
# Over two file areas, one archive at a time, each named alone in its own
# directory as find -execdir names it: a single name is a file specification
# too.
mkdir -p "$work/tree"
cp -a "$work/orig" "$work/tree/utils"
cp -a "$work/orig" "$work/tree/doors"
(cd "$work" && find "$work/tree" -type f -iname '*.zip' -execdir "$prefix/bin/dizscrub" {} \; \
  </dev/null >/dev/null 2>>"$work/stderr") || fail "the runs by find -execdir failed"
check_cleaned "$work/orig" "$work/tree/utils"
check_cleaned "$work/orig" "$work/tree/doors"
echo "package-test: the install under a prefix cleans a sample file area, with the manual page"
passed=$((passed + 1))

echo "package-test: $passed passed, 0 failed"
cd "$top"
