#!/usr/bin/env python3
"""Scores a run of dizscrub over a copy of a labelled file area.

    area_score.py --labels LABELS.jsonl --dos DOS_DIR --before DIR --after DIR [--name NAME]

LABELS holds one JSON object per distinct description or comment: its kind
("diz" or "comment") and its lines, each with its text (CP437 decoded, the
text ending at 1Ah, CR dropped, LF ending a line) and its label, AD (added by
a board, a network or an upload processor) or TEXT (the author's). BEFORE and
AFTER hold the same archive names, as they were and after the run, in the
same folders below them. The texts
are taken out with the extractor in DOS_DIR (pkunzip.exe), which reads every
method the area uses.

Prints one line of figures, counted per archive over the lines that hold
something besides blanks:
  ad removed     labelled AD lines that the run removed, of all AD lines
  text share     removed lines labelled TEXT, of all removed lines
  clean rewrites archives rewritten whose texts hold no AD line
  broken         archives that `unzip -t` passed before the run and fails after
and, on standard error, every TEXT line removed and every AD line left.
"""

import argparse
import difflib
import json
import os
import subprocess
import sys
import tempfile


def read_labels(path):
    labels = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            o = json.loads(line)
            key = (o["kind"], tuple(x["text"] for x in o["lines"]))
            labels.setdefault(key, [x["label"] for x in o["lines"]])
    return labels


def lines_of(data):
    text = data.split(b"\x1a")[0].replace(b"\r", b"").decode("cp437")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def take_out(dos, archive, option, name):
    """The member (-o) or comment (-z) as bytes, or None when there is none."""
    with tempfile.TemporaryDirectory() as d:
        r = subprocess.run([os.path.join(dos, "pkunzip.exe"), option, os.path.abspath(archive), name],
                           cwd=d, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        path = os.path.join(d, name)
        if r.returncode != 0 or not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            data = f.read()
    return data if data or option == "-o" else None


def texts_of(dos, archive):
    out = {}
    diz = take_out(dos, archive, "-o", "file_id.diz")
    if diz is not None:
        out["diz"] = lines_of(diz)
    comment = take_out(dos, archive, "-z", "comment.$$$")
    if comment is not None:
        out["comment"] = lines_of(comment)
    return out


def tests_good(archive):
    return subprocess.run(["unzip", "-tqq", archive], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--labels", required=True)
    p.add_argument("--dos", required=True)
    p.add_argument("--before", required=True)
    p.add_argument("--after", required=True)
    p.add_argument("--name", default="run")
    a = p.parse_args()
    labels = read_labels(a.labels)

    ad = ad_removed = removed = text_removed = altered = 0
    clean_rewrites = broken = unlabelled = 0
    names = []
    for root, _, files in os.walk(a.before):
        names += [os.path.relpath(os.path.join(root, f), a.before) for f in files]
    for name in sorted(names):
        before_path = os.path.join(a.before, name)
        after_path = os.path.join(a.after, name)
        before = texts_of(a.dos, before_path)
        after = texts_of(a.dos, after_path)
        holds_ad = False
        for kind, lines in before.items():
            marks = labels.get((kind, tuple(lines)))
            if marks is None:
                unlabelled += 1
                continue
            holds_ad = holds_ad or "AD" in marks
            kept = after.get(kind, [])
            gone = set()
            m = difflib.SequenceMatcher(None, lines, kept, autojunk=False)
            for op, i1, i2, _, _ in m.get_opcodes():
                if op in ("delete", "replace"):
                    gone.update(range(i1, i2))
                if op in ("replace", "insert"):
                    altered += 1
            for i, (text, label) in enumerate(zip(lines, marks)):
                if not text.strip(" \t"):
                    continue
                ad += label == "AD"
                if i in gone:
                    removed += 1
                    ad_removed += label == "AD"
                    text_removed += label == "TEXT"
                    if label == "TEXT":
                        print(f"{a.name}: TEXT removed: {name} {kind}: {text!r}", file=sys.stderr)
                elif label == "AD":
                    print(f"{a.name}: AD left: {name} {kind}: {text!r}", file=sys.stderr)
        if not same_bytes(before_path, after_path) and not holds_ad:
            clean_rewrites += 1
            print(f"{a.name}: rewritten without an ad: {name}", file=sys.stderr)
        if tests_good(before_path) and not tests_good(after_path):
            broken += 1
            print(f"{a.name}: unzip -t fails after the run: {name}", file=sys.stderr)

    share = 100.0 * text_removed / removed if removed else 0.0
    print(f"{a.name:<22} {ad_removed:>5}/{ad:<5} {100.0 * ad_removed / ad if ad else 0:6.1f}%"
          f" {text_removed:>5}/{removed:<5} {share:5.2f}% {clean_rewrites:>8} {broken:>7}"
          f" {altered + unlabelled:>7}")


if __name__ == "__main__":
    main()
