#!/usr/bin/env bash
# A real file area, labelled line by line: how much of its advertising a run
# takes out, and what else it touches, with three word lists:
#
#   built-in   no word file: the built-in lists
#   example    examples/tags alone
#   suggested  examples/tags with the unreviewed output of
#              dizscrub --suggest '*.ZIP' appended to it
#
#   bench/area.sh        ROUNDS (default 5) timing rounds; BENCH_DIR for the files
#
# The archives of ../shared/fixtures/bbs-area are copied under the names they
# had in their file areas (the last part of each one's path in the manifest),
# as a board holds them, and each list gets a real run on its own copy, with
# standard input from /dev/null, so no key is waited for. bench/area_score.py
# then counts, per archive, over the lines that hold more than blanks, against
# ../shared/fixtures/bbs-area-labels.jsonl: the AD lines removed, the share of
# removed lines labelled TEXT, the archives rewritten whose texts hold no AD
# line, and the archives that unzip -t passed before and fails after. A second
# run over the result must change no archive. Every TEXT line removed and AD
# line left is written to BENCH_DIR's area-lines.txt when BENCH_KEEP is set.
#
# Then the time of dizscrub --suggest against dizscrub --dry-run over fresh
# copies of the same area with examples/tags, ROUNDS rounds, median of each.
set -euo pipefail
. "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-5}
fixtures=$(realpath -m -- "${DIZSCRUB_FIXTURES:-$bench_root/../shared/fixtures}")
[ -f "$fixtures/bbs-area/manifest.json" ] || { echo "no file area at $fixtures/bbs-area" >&2; exit 2; }
[ ! -e /etc/dizscrub/tags ] ||
  { echo "/etc/dizscrub/tags would stand in for the built-in lists; move it away" >&2; exit 2; }
bench_setup
work=$bench_work
example=$bench_root/examples/tags

python3 - "$fixtures/bbs-area" "$work/area" <<'EOF'
import json, os, shutil, sys
src, dst = sys.argv[1:]
os.makedirs(dst)
for a in json.load(open(os.path.join(src, "manifest.json")))["archives"]:
    target = os.path.join(dst, os.path.basename(a["path"]))
    if os.path.exists(target):
        sys.exit("two archives named " + os.path.basename(target))
    shutil.copy2(os.path.join(src, a["file"]), target)
    os.chmod(target, 0o644)  # the fixtures are read-only, and a board's files are not
EOF
count=$(find "$work/area" -type f | wc -l)
mkdir -p "$work/config"

# scrub TAGS ARGS...: dizscrub in the current directory with the word file
# TAGS, or none when TAGS is -, and nothing else to find one in.
scrub() {
  local tags=$1
  shift
  if [ "$tags" = - ]; then
    env -u DIZSCRUB_TAGS XDG_CONFIG_HOME="$work/config" "$bench_scrub" "$@" </dev/null
  else
    DIZSCRUB_TAGS=$tags XDG_CONFIG_HOME="$work/config" "$bench_scrub" "$@" </dev/null
  fi
}

# archives_differ A B: how many archives of the area differ between A and B.
archives_differ() {
  local f n=0
  while IFS= read -r f; do cmp -s "$1/$f" "$2/$f" || n=$((n + 1)); done < <(cd "$work/area" && ls)
  echo "$n"
}

cp -a "$work/area" "$work/suggest-run"
(cd "$work/suggest-run" &&
  scrub "$example" --suggest '*.ZIP' >"$work/suggested" 2>"$work/suggest.err")
cat "$example" "$work/suggested" >"$work/tags-suggested"
# The appended file must read as a word file.
(cd "$work" && scrub "$work/tags-suggested" --tags >/dev/null) ||
  { echo "examples/tags with the suggestions appended is no valid word file" >&2; exit 1; }

: >"$work/area-lines.txt"
printf '%-22s %11s %7s %11s %6s %8s %7s %7s %9s\n' list "ad removed" "" "text/removed" "" \
  "clean rw" broken odd "2nd run"
for list in built-in example suggested; do
  case $list in
    built-in) tags=- ;;
    example) tags=$example ;;
    suggested) tags=$work/tags-suggested ;;
  esac
  rm -rf "$work/run" "$work/again"
  cp -a "$work/area" "$work/run"
  (cd "$work/run" && scrub "$tags" '*.ZIP' >/dev/null 2>"$work/$list.err")
  cp -a "$work/run" "$work/again"
  (cd "$work/again" && scrub "$tags" '*.ZIP' >/dev/null 2>>"$work/$list.err")
  again=$(archives_differ "$work/run" "$work/again")
  line=$(python3 "$bench_root/bench/area_score.py" --labels "$fixtures/bbs-area-labels.jsonl" \
    --dos "$bench_dos" --before "$work/area" --after "$work/run" --name "$list" \
    2>>"$work/area-lines.txt")
  printf '%s %9s\n' "$line" "$again"
done
echo "suggestions: $(grep -c '^strip' "$work/suggested" || true) strip lines"
if [ -n "${BENCH_KEEP:-}" ]; then
  cp "$work/area-lines.txt" "$work/suggested" "${BENCH_DIR:-${TMPDIR:-/tmp}}/"
fi

run_suggest() { (cd "$1" && scrub "$example" --suggest '*.ZIP' >../listing 2>/dev/null); }
run_dry_run() { (cd "$1" && scrub "$example" --dry-run '*.ZIP' >../listing 2>/dev/null); }
ways=(dry_run suggest)
bench_rounds "$rounds" "${ways[@]}"
bench_archivers
print_medians 8 - "${ways[@]}"
echo "suggest / dry run  $(ratio "${med[suggest]}" "${med[dry_run]}")"
