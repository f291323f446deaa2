#!/usr/bin/env python3
"""Builds an author-heavy file area, labelled line by line.

    author_area.py OUT_DIR

Writes OUT_DIR/area/<folder>/<NAME>.ZIP and OUT_DIR/labels.jsonl, in the
form of bench/area_score.py's labels: one JSON object per distinct
description or comment, its kind ("diz" or "comment") and its lines, each
with its text and its label, AD (a board's, a network's, an upload
processor's or a courier's) or TEXT (the author's).

Every text is written here, for this bench. The area is built to be unlike
a general file area: a few authors with many products each, every product
holding its author's recurring lines (a family's title in a frame, a
production signature, the registration terms, a feature sentence, "an
add-on for" the game they extend, a support board named inside the text),
and the boards' advertising spread across the authors: comment blocks,
boxes before or after a description, upload stamps and couriers' tags. A
third of the archives carry no advertising at all. The same seed gives the
same area, byte for byte.
"""

import json
import os
import random
import sys
import zipfile

SEED = 28
STAMP = (1995, 3, 14, 21, 30, 0)

# Each author: a folder, a family title, lines every product repeats, and
# products as (name, lines of its own).
AUTHORS = [
    {
        "folder": "doors",
        "frame": "\u2550" * 34,
        "title": "  GRIMWOOD KEEP ADD-ONS  ",
        "shared": [
            "An add-on for Dragonfire Legends, the door game",
            "*** GRIMWOOD PUBLICATIONS ***",
            "Register for $10 and unlock every Grimwood add-on.",
            "Fully multi-node aware, with ANSI and RIP screens!",
        ],
        "support": "Support: Grimwood Keep BBS (612) 555-0142, ask for Vera",
        "products": [
            ("GWFORGE", ["Forge of Ages 1.2", "Smith new weapons from ore you mine."]),
            ("GWINN", ["The Crooked Inn 2.0", "Rent rooms, hear rumours, gamble dice."]),
            ("GWMAZE", ["Maze of Thorns 1.0", "A new maze level with traps and a boss."]),
            ("GWMERCH", ["Travelling Merchant 1.5", "Buys and sells rare goods each day."]),
            ("GWTOWER", ["Wizard's Tower 3.1", "Learn spells from the tower's master."]),
            ("GWARENA", ["Blood Arena 1.1", "Fight other players for fame and gold."]),
            ("GWBANK", ["Keep Bank 2.2", "Loans with interest, and a vault to rob."]),
        ],
    },
    {
        "folder": "doors",
        "frame": "-=" * 18,
        "title": "Owl Hollow Software presents",
        "shared": [
            "An add-on for Dragonfire Legends, the door game",
            "Shareware: $5 registers it for your board forever.",
            "Tested under DOS 6.22 and OS/2 Warp.",
        ],
        "support": None,
        "products": [
            ("OWLFISH", ["Fishing Pond 1.0", "Cast for fish, trade them for gems."]),
            ("OWLCHESS", ["Knight's Gambit 1.3", "Play chess with other players, by turns."]),
            ("OWLLOTTO", ["Hollow Lottery 2.0", "A daily lottery with a growing prize."]),
            ("OWLMAIL", ["Owl Post 1.1", "Players send each other items by owl."]),
            ("OWLGARD", ["Herb Garden 1.4", "Grow herbs that heal or poison."]),
        ],
    },
    {
        "folder": "utils",
        "frame": "\u2500" * 40,
        "title": "PRISMA TOOLS by Jens Kallert",
        "shared": [
            "Part of the Prisma Tools collection - fast, small, free.",
            "Written in Turbo Pascal 7 with inline assembler.",
            "Prisma Tools are freeware; donations are welcome.",
        ],
        "support": "Questions? Reach me on Nordlicht BBS +49-40-555-7788",
        "products": [
            ("PRSORT", ["PSORT 2.4 sorts text files of any size"]),
            ("PRDUP", ["PDUP 1.1 finds duplicate files by content"]),
            ("PRTREE", ["PTREE 3.0 draws the directory tree in colour"]),
            ("PRCAL", ["PCAL 1.6 prints a calendar for any year"]),
            ("PRWIPE", ["PWIPE 1.2 wipes free disk space"]),
            ("PRMEM", ["PMEM 2.0 shows what is in memory, and where"]),
            ("PRKEY", ["PKEY 1.0 remaps keys on the keyboard"]),
            ("PRFIND", ["PFIND 2.2 finds text in files, fast"]),
        ],
    },
    {
        "folder": "games",
        "frame": "*" * 30,
        "title": "  STARDUST SOFTWORKS  ",
        "shared": [
            "A Stardust Softworks production, (c) 1994-1996.",
            "Needs a 386, VGA and a Sound Blaster or compatible.",
            "Order the full version: 3 more episodes for $19.95!",
        ],
        "support": None,
        "products": [
            ("SDRAID", ["Asteroid Raid - episode 1 of 4", "Clear the belt before the fuel runs out."]),
            ("SDPIPE", ["Pipe Panic", "Connect the pipes before the water flows."]),
            ("SDGOLF", ["Moon Golf", "Eighteen holes in low gravity."]),
            ("SDSNAKE", ["Snake Pit Deluxe", "The old snake game with 40 new levels."]),
            ("SDBLOCK", ["Block Drop 2", "Falling blocks with power-ups."]),
            ("SDMINER", ["Deep Miner", "Dig for gems, avoid the lava."]),
        ],
    },
    {
        "folder": "utils",
        "frame": "~" * 36,
        "title": "From the desk of Marta Oyelaran",
        "shared": [
            "Another utility for the busy sysop, from Marta Oyelaran.",
            "Works with any FOSSIL driver and with every BBS package I know.",
            "Registration: $8, or a postcard from your town.",
        ],
        "support": "Call my board, The Night Owl, at 555-318-2200 for updates",
        "products": [
            ("MOLOGS", ["LogTrim 1.3 keeps your BBS logs short"]),
            ("MOUSERS", ["UserStat 2.1 reports on your callers"]),
            ("MONODE", ["NodeWatch 1.0 shows what each node is doing"]),
            ("MOBULL", ["BullGen 1.8 builds bulletins from your stats"]),
            ("MOFILES", ["FileCheck 1.2 tests the archives in your file areas"]),
        ],
    },
    {
        "folder": "releases",
        "frame": "\u2584" * 32,
        "title": "  -[ N E O N   G R O U P ]-  ",
        "shared": [
            "Neon Group presents another fine release",
            "Greets to all who support the scene!",
            "Join Neon: we need coders and graphicians",
        ],
        "support": None,
        "products": [
            ("NEONDEM", ["Plasma Dreams - 64k intro", "Party version, 2nd place at Sunrise 95"]),
            ("NEONMOD", ["Neon Music Disk 3", "Twelve modules by Kiro and Zet"]),
            ("NEONART", ["Neon Art Pack 7", "ANSI and RIP art for your board"]),
            ("NEONTRK", ["NTracker 1.1", "A module player for the console"]),
        ],
    },
]

AUTHORS.append(
    {
        "folder": "utils/batch",
        "frame": "=" * 28,
        "title": "BatchWorks of Dayton, Ohio",
        "shared": [
            "Another batch file helper from BatchWorks.",
            "Runs on DOS 3.3 and up, 4DOS and NDOS too.",
            "BatchWorks tools are free for home use; $15 for a site licence.",
            "Source code is included for the curious.",
        ],
        "support": None,
        "products": [
            ("BWASK", ["ASK 2.0 asks a question and sets ERRORLEVEL"]),
            ("BWWAIT", ["WAITFOR 1.4 waits until a given time of day"]),
            ("BWBEEP", ["TUNE 1.1 plays a tune from a batch file"]),
            ("BWDATE", ["DATEVAR 3.2 puts the date in variables"]),
            ("BWBOX", ["BOXIT 1.0 draws boxes on the screen"]),
            ("BWMENU", ["MENUMAKE 2.5 builds menus for batch files"]),
            ("BWCOUNT", ["COUNTER 1.3 counts how often a batch file ran"]),
        ],
    }
)

# The boards: what each writes into a comment, a box it puts around or
# after a description, a stamp, and how often it touches an archive.
BOARDS = [
    {
        "comment": [
            "",
            "\u2554" + "\u2550" * 44 + "\u2557",
            "\u2551  The Iron Gate BBS - 4 nodes, 28.8k        \u2551",
            "\u2551  (404) 555-2917  - SysOp: Bram Kettle      \u2551",
            "\u2551  Fresh files daily, no ratios on weekends  \u2551",
            "\u255a" + "\u2550" * 44 + "\u255d",
        ],
        "box": ["\u2500\u2500\u2500 Iron Gate BBS \u2500 (404) 555-2917 \u2500\u2500\u2500"],
        "stamp": "Uploaded to The Iron Gate BBS on 03/14/95",
        "share": 0.28,
    },
    {
        "comment": [
            "This archive passed through Harbour Lights",
            "Harbour Lights BBS  +44-1632-960-335  v.34",
            "Telnet: telnet://harbour.example.org",
        ],
        "box": None,
        "stamp": "Received from Harbour Lights BBS, node 2",
        "share": 0.22,
    },
    {
        "comment": [
            "-------------------------------------------------",
            " Dragon's Lair Online  *  FidoNet 1:234/567",
            " Sysop: Ute Brandt  *  555-404-1120",
            " Over 20,000 files online  *  Call today!",
            "-------------------------------------------------",
        ],
        "box": [
            "+------------------------------------+",
            "| Dragon's Lair BBS  555-404-1120    |",
            "+------------------------------------+",
        ],
        "stamp": None,
        "share": 0.2,
    },
    {
        "comment": [
            "Downloaded from CYBERSPACE CAFE",
            "The best files in the 919 area code",
            "Modem: 919-555-0707 (14.4k-33.6k)",
        ],
        "box": None,
        "stamp": None,
        "share": 0.18,
    },
    {
        "comment": [
            "",
            "    \u2591\u2592\u2593 THE COPPER KETTLE \u2593\u2592\u2591",
            "    3 lines \u00b7 USR 16.8k HST \u00b7 (317) 555-8080",
            "    Sysops: Dee & Tom Farrow",
        ],
        "box": [
            "\u2554\u2550\u2550\u2550\u2550 The Copper Kettle BBS \u2550\u2550\u2550\u2550\u2557",
            "\u2551      (317) 555-8080 \u00b7 3 nodes      \u2551",
            "\u255a" + "\u2550" * 35 + "\u255d",
        ],
        "stamp": "Received via The Copper Kettle, (317) 555-8080",
        "share": 0.15,
    },
]

COURIER = "-[ Couriered by Night Riders ]-"
NETWORK = [
    "   Hatched by the Starlink File Net, zone 7",
    "   Starlink File Net - http://www.starlink.example.net",
]


def cp437(lines):
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


def main():
    out = sys.argv[1]
    rnd = random.Random(SEED)
    labels = {}

    def label(kind, lines):
        key = (kind, tuple(t for t, _ in lines))
        labels.setdefault(key, [x for _, x in lines])

    names = set()
    for author in AUTHORS:
        for stem, own in author["products"]:
            text = [(author["frame"], "TEXT"), (author["title"], "TEXT"), (author["frame"], "TEXT")]
            text += [(line, "TEXT") for line in own]
            shared = list(author["shared"])
            rnd.shuffle(shared)
            # Not every product repeats every line of its author.
            keep = shared[: max(2, len(shared) - rnd.randrange(2))]
            middle = [(line, "TEXT") for line in keep]
            diz = text + [("", "TEXT")] + middle
            if author["support"]:
                # The author's own board, inside the text: more of it follows.
                diz += [("", "TEXT"), (author["support"], "TEXT"), ("", "TEXT"),
                        ("Read the manual for the setup.", "TEXT")]
            comment = []
            if rnd.random() > 0.33:
                board = rnd.choices(BOARDS, weights=[b["share"] for b in BOARDS])[0]
                where = rnd.random()
                if board["stamp"] and where < 0.35:
                    diz = [(board["stamp"], "AD"), ("", "AD")] + diz
                elif board["box"] and where < 0.7:
                    diz = diz + [("", "AD")] + [(line, "AD") for line in board["box"]]
                comment = [(line, "AD") for line in board["comment"]]
                if rnd.random() < 0.3:
                    comment += [("", "AD")] + [(line, "AD") for line in NETWORK]
                if rnd.random() < 0.2:
                    diz = diz + [("", "AD"), (COURIER, "AD")]
            version = rnd.randrange(10, 40)
            name = f"{stem[:6]}{version}.ZIP"
            while name in names:
                version += 1
                name = f"{stem[:6]}{version}.ZIP"
            names.add(name)
            folder = os.path.join(out, "area", author["folder"])
            os.makedirs(folder, exist_ok=True)
            path = os.path.join(folder, name)
            with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
                info = zipfile.ZipInfo("FILE_ID.DIZ", STAMP)
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, cp437([t for t, _ in diz]))
                program = zipfile.ZipInfo(stem[:8] + ".EXE", STAMP)
                program.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(program, rnd.randbytes(3000 + rnd.randrange(3000)))
                if comment:
                    z.comment = cp437([t for t, _ in comment])
            label("diz", diz)
            if comment:
                label("comment", comment)

    with open(os.path.join(out, "labels.jsonl"), "w", encoding="utf-8") as f:
        for (kind, texts), marks in labels.items():
            lines = [{"text": t, "label": m} for t, m in zip(texts, marks)]
            f.write(json.dumps({"kind": kind, "lines": lines}, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
