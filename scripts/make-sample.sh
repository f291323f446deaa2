#!/usr/bin/env bash
# Makes a small sample file area in the given directory: ZIP archives as
# they arrive from other boards, with descriptions carrying group tags.
set -euo pipefail
area=${1:?usage: make-sample.sh DIR}
mkdir -p "$area"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make_zip ARCHIVE DATE DESCRIPTION-or-'' [other member names...]
make_zip() {
  local archive=$1 date=$2 diz=$3
  shift 3
  rm -rf "$work"/* && mkdir -p "$work/m"
  local names=()
  if [ -n "$diz" ]; then
    printf '%s' "$diz" > "$work/m/FILE_ID.DIZ"
    names+=(FILE_ID.DIZ)
  fi
  for n in "$@"; do
    printf 'Contents of %s\r\n' "$n" > "$work/m/$n"
    names+=("$n")
  done
  touch -d "$date" "$work"/m/*
  (cd "$work/m" && zip -q -X "$work/out.zip" "${names[@]}")
  mv "$work/out.zip" "$area/$archive"
  touch -d "$date" "$area/$archive"
}

make_zip TERMED21.ZIP "1995-03-14 21:07:42" $'TermEd v2.1 - The BBS sysop\'s ANSI editor\r
Full-screen editing of ANSI and AVATAR screens,\r
with a 437 character picker and undo.\r
-------------------------------------------\r
 Courier: Moth of Iron Crane Dist. Net\r
 .:. Passed thru the Old Anvils BBS .:.\r
' TERMED.EXE TERMED.DOC

make_zip QWKPAK10.ZIP "1995-06-02 08:15:00" $'QWK Packer 1.0 - fast mail packets for your\r
offline mail reader. Supports conferences up\r
to 9999 and long subjects.\r
Distributed by IRONCRANE Couriers\r
Trade your warez? No! Trade ideas at Red Marsh\r
' QWKPAK.EXE README.TXT

make_zip DOORKIT3.ZIP "1994-11-30 23:59:58" $'DoorKit 3 - a toolkit for writing BBS doors\r
in C. Drop files for every major BBS type.\r
\r
..:.:. Courier for DEEP WAVE .:.:..\r
' DOORKIT.LIB DOORKIT.H EXAMPLE.C

make_zip ANSIVIEW.ZIP "1996-01-20 12:00:00" $'ANSI Viewer - shows .ANS files at any baud\r
rate you like. Freeware.\r
' ANSIVIEW.COM

make_zip NODESC.ZIP "1995-09-09 09:09:09" '' NOTES.TXT

echo "sample file area made in $area"
