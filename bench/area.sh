#!/usr/bin/env bash
# Labelled file areas, line by line: how much of their advertising a run
# takes out, and what else it touches, with these word lists:
#
#   built-in   no word file: the built-in lists (the real area only)
#   example    examples/tags alone
#   suggested  examples/tags with the unreviewed output of
#              dizscrub --suggest '*.ZIP' over the whole area appended to it
#
#   bench/area.sh        ROUNDS (default 5) timing rounds; BENCH_DIR for the files
#
# The areas:
#
#   real       the archives of ../shared/fixtures/bbs-area under the names
#              they had in their file areas, in the folders they came from
#              (the repository, then the folders of the path in the
#              manifest), labelled by ../shared/fixtures/bbs-area-labels.jsonl
#   prefixed   the same tree with a collection's prefix (bfds_) on every name
#   authors    the author-heavy area that bench/author_area.py writes, with
#              its own labels: a few authors with many products each, and
#              boards' advertising across them
#
# Each area is one tree. Where the binary runs over a tree (--recursive),
# --suggest and every run take the whole tree in one run. Otherwise
# --suggest runs once over a flat copy of the whole area, so that it still
# counts across the tree, and the runs visit one folder at a time.
#
# Each list gets a real run on its own copy, with standard input from
# /dev/null, so no key is waited for. bench/area_score.py then counts, per
# archive, over the lines that hold more than blanks: the AD lines removed,
# the share of removed lines labelled TEXT, the archives rewritten whose texts
# hold no AD line, and the archives that unzip -t passed before and fails
# after. A second run over the result must change no archive. Every TEXT line
# removed and AD line left is written to BENCH_DIR's area-lines.txt, and the
# suggestions of each area to suggested-AREA, when BENCH_KEEP is set.
#
# Then the time of dizscrub --suggest against dizscrub --dry-run over fresh
# copies of the real area, as the runs above take it, with examples/tags,
# ROUNDS rounds, median of each.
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
mkdir -p "$work/config"

# tree_of MANIFEST_DIR DEST PREFIX: the real area as a tree, each archive
# under PREFIX and its own name.
tree_of() {
  python3 - "$1" "$2" "$3" <<'EOF'
import json, os, shutil, sys
src, dst, prefix = sys.argv[1:]
for a in json.load(open(os.path.join(src, "manifest.json")))["archives"]:
    folder = os.path.join(dst, a["repository"].replace("/", "_"), os.path.dirname(a["path"]))
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, prefix + os.path.basename(a["path"]))
    if os.path.exists(target):
        sys.exit("two archives named " + target)
    shutil.copy2(os.path.join(src, a["file"]), target)
    os.chmod(target, 0o644)  # the fixtures are read-only, and a board's files are not
EOF
}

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

if "$bench_scrub" --help | grep -q -- --recursive; then
  tree_runs=recursive
else
  tree_runs=per-folder
fi

# folders TREE: every folder of the tree that holds an archive.
folders() { find "$1" -type f -iname '*.zip' -printf '%h\n' | sort -u; }

# run_tree TAGS TREE ARGS...: dizscrub ARGS over the whole tree's archives,
# from a private working directory, as a sysop runs it.
mkdir -p "$work/wd"
run_tree() {
  local tags=$1 tree=$2 d
  shift 2
  if [ "$tree_runs" = recursive ]; then
    (cd "$work/wd" && scrub "$tags" --recursive "$@" "$tree/*.ZIP")
  else
    while IFS= read -r d; do (cd "$work/wd" && scrub "$tags" "$@" "$d/*.ZIP"); done < <(folders "$tree")
  fi
}

# suggest_tree TREE OUT: the suggestions over the whole tree.
suggest_tree() {
  if [ "$tree_runs" = recursive ]; then
    (cd "$work/wd" && scrub "$example" --recursive --suggest "$1/*.ZIP" >"$2" 2>>"$work/suggest.err")
  else
    rm -rf "$work/flat"
    mkdir "$work/flat"
    find "$1" -type f -iname '*.zip' -exec cp -p -t "$work/flat" {} +
    (cd "$work/wd" && scrub "$example" --suggest "$work/flat/*.ZIP" >"$2" 2>>"$work/suggest.err")
  fi
}

# archives_differ A B: how many archives differ between the trees A and B.
archives_differ() {
  local f n=0
  while IFS= read -r f; do
    cmp -s "$1/$f" "$2/$f" || n=$((n + 1))
  done < <(cd "$1" && find . -type f -iname '*.zip')
  echo "$n"
}

: >"$work/area-lines.txt"
echo "tree runs: $tree_runs"
printf '%-22s %11s %7s %11s %6s %8s %7s %7s %9s\n' list "ad removed" "" "text/removed" "" \
  "clean rw" broken odd "2nd run"

# score_area NAME TREE LABELS LISTS...: the figures of each list over a copy
# of the tree.
score_area() {
  local name=$1 tree=$2 labels=$3 list tags again line
  shift 3
  suggest_tree "$tree" "$work/suggested-$name"
  cat "$example" "$work/suggested-$name" >"$work/tags-$name"
  # The appended file must read as a word file.
  (cd "$work" && scrub "$work/tags-$name" --tags >/dev/null) ||
    { echo "examples/tags with the suggestions appended is no valid word file" >&2; exit 1; }
  for list in "$@"; do
    case $list in
      built-in) tags=- ;;
      example) tags=$example ;;
      suggested) tags=$work/tags-$name ;;
    esac
    rm -rf "$work/run" "$work/again"
    cp -a "$tree" "$work/run"
    run_tree "$tags" "$work/run" >/dev/null 2>"$work/$list.err"
    cp -a "$work/run" "$work/again"
    run_tree "$tags" "$work/again" >/dev/null 2>>"$work/$list.err"
    again=$(archives_differ "$work/run" "$work/again")
    line=$(python3 "$bench_root/bench/area_score.py" --labels "$labels" --dos "$bench_dos" \
      --before "$tree" --after "$work/run" --name "$name $list" 2>>"$work/area-lines.txt")
    printf '%s %9s\n' "$line" "$again"
  done
  echo "$name: $(grep -c '^strip' "$work/suggested-$name" || true) entries in effect," \
    "$(grep -c '^# strip' "$work/suggested-$name" || true) commented out"
}

tree_of "$fixtures/bbs-area" "$work/real" ""
tree_of "$fixtures/bbs-area" "$work/prefixed" bfds_
python3 "$bench_root/bench/author_area.py" "$work/authors"
score_area real "$work/real" "$fixtures/bbs-area-labels.jsonl" built-in example suggested
score_area prefixed "$work/prefixed" "$fixtures/bbs-area-labels.jsonl" example suggested
score_area authors "$work/authors/area" "$work/authors/labels.jsonl" example suggested
# entries_of FILE: the suggestions' entries, in effect or commented out, sorted.
entries_of() { grep -E '^(# )?strip' "$1" | sort; }
if cmp -s <(entries_of "$work/suggested-real") <(entries_of "$work/suggested-prefixed"); then
  echo "the prefix changes no suggestion"
else
  echo "the prefix changes the suggestions"
fi
if [ -n "${BENCH_KEEP:-}" ]; then
  cp "$work/area-lines.txt" "$work"/suggested-* "${BENCH_DIR:-${TMPDIR:-/tmp}}/"
fi

rm -rf "$work/area"
cp -a "$work/real" "$work/area"
count=$(find "$work/area" -type f | wc -l)
if [ "$tree_runs" = recursive ]; then
  run_suggest() { (cd "$1" && scrub "$example" --recursive --suggest '*.ZIP' >../listing 2>/dev/null); }
  run_dry_run() { (cd "$1" && scrub "$example" --recursive --dry-run '*.ZIP' >../listing 2>/dev/null); }
else
  # The flat copy, as --suggest takes the area without --recursive.
  rm -rf "$work/area"
  mkdir "$work/area"
  find "$work/real" -type f -iname '*.zip' -exec cp -p -t "$work/area" {} +
  run_suggest() { (cd "$1" && scrub "$example" --suggest '*.ZIP' >../listing 2>/dev/null); }
  run_dry_run() { (cd "$1" && scrub "$example" --dry-run '*.ZIP' >../listing 2>/dev/null); }
fi
ways=(dry_run suggest)
bench_rounds "$rounds" "${ways[@]}"
bench_archivers
print_medians 8 - "${ways[@]}"
echo "suggest / dry run  $(ratio "${med[suggest]}" "${med[dry_run]}")"
