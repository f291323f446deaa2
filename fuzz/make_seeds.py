#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/, one folder per target.

The seeds are committed; this script is how they were made, and remakes
them byte for byte (fixed dates, fixed order). Run it from anywhere:

    python3 fuzz/make_seeds.py

Each target's folder also has a subfolder found/, inputs the fuzzer found
in long runs that reach code these seeds do not (kept by -merge=1); this
script leaves it alone.
"""

import io
import os
import stat
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
DATE = (2019, 6, 14, 10, 30, 2)


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def crlf(text):
    return text.replace(b"\n", b"\r\n")


# Descriptions as they come off boards: CR LF lines, tags among them, an
# end-of-file mark, lines past 79 bytes, NUL and high bytes.
DESCRIPTIONS = {
    "plain": crlf(b"SORTIT v2.1 - sorts file lists\nby date, size or name.\n"),
    "tags": crlf(b"FASTCOPY 3.0\n-=- Passed through Old Anvils BBS -=-\n"
                 b"Courier: MOTH\n.:. IronCrane Distrib .:.\nCopies fast.\n"),
    "keep_word": crlf(b"Distributed by Red Marsh\nTRADE deep wave\nOLD  ANVILS\n"),
    "eof_mark": crlf(b"line one\ncourier line\n") + b"\x1a" + b"after the mark\r\ncourier\r\n",
    "long_line": b"x" * 75 + b"COURIER" + b"y" * 90 + b"\r\n" + b"z" * 79 + b"\n",
    "bare_lf_cr": b"unix line\nold mac line\rcourier\r\r\r\nlast, no newline",
    "nul_high": b"caf\x82 \x00 courier\r\n\x8e\x99 DISTRIB\x00\r\n\x00\x00\n",
    "block_edge": b"a" * 510 + b"\r\n" + b"tail courier\r\n" + b"b" * 600 + b"\r\n",
    "empty": b"",
    "only_mark": b"\x1a",
    # Words after false starts of themselves.
    "false_starts": crlf(b"COCOURIER\nmotmoth\n..:.\nOLD OLD ANVILS\nRED RED MARSH moth\n"
                         b"deedeep wave trade\nIRONCRAN\n" + b"x" * 70 + b"DEEP WAVE\n"),
}


def text_filter_seeds():
    for name, data in DESCRIPTIONS.items():
        put("text_filter", name, data)


def dos_match_seeds():
    cases = [
        (b"*.ZIP", b"a.zip"), (b"*.ZIP", b"archive.ZiP"), (b"*", b"README"),
        (b"*", b"readme.txt"), (b"*.*", b"x.y.z"), (b"A?B", b"AB"), (b"A?B", b"AxB"),
        (b"??????.?", b"file.c"), (b"F*.D?Z", b"file_id.diz"), (b"", b""), (b".", b"."),
        (b"a.b.c", b"A.B.C"), (b"*.", b"noext"), (b"?.*", b".hidden"),
        (b"FILE*X.ZIP", b"file.zip"), (b"[a].z\xe9", b"[A].Z\xe9"), (b"ab", b"ab\x00c"),
    ]
    for i, (pattern, name) in enumerate(cases):
        put("dos_match", "case%02d" % i, pattern + b"\x00" + name)
    put("dos_match", "pattern_only", b"*.ZIP")


def command_tail_seeds():
    def args(*words):
        return b"".join(w + b"\x00" for w in words)

    put("command_tail", "unzip", args(b"-o", b"ARCHIVE.ZIP", b"file_id.diz"))
    put("command_tail", "zip", args(b"-a", b"incoming/SOME.ZIP", b"file_id.diz"))
    put("command_tail", "empty_arg", args(b"-o", b"", b"after.empty"))
    put("command_tail", "no_args", b"")
    # 1 + 62 + 1 + 62 = 126 characters, then one more.
    put("command_tail", "longest", args(b"a" * 62, b"b" * 62))
    put("command_tail", "one_too_long", args(b"a" * 62, b"b" * 63))
    put("command_tail", "blanks_inside", args(b"two words", b" lead", b"\r\n"))


def zip_bytes(members, comment=b"", **kw):
    """members: (name, data, compression, extra options) in order."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", **kw) as z:
        for m in members:
            name, data, method = m[:3]
            opts = m[3] if len(m) > 3 else {}
            info = zipfile.ZipInfo(name, date_time=DATE)
            info.compress_type = method
            if "mode" in opts:
                info.create_system = 3
                info.external_attr = opts["mode"] << 16
            if "attr" in opts:
                info.create_system = 0
                info.external_attr = opts["attr"]
            z.writestr(info, data, compress_type=method)
        z.comment = comment
    return buf.getvalue()


def streamed_zip(name, data):
    """A member written with a data descriptor, as a pipe-fed zipper does."""

    class Unseekable(io.RawIOBase):
        def __init__(self):
            self.out = bytearray()

        def writable(self):
            return True

        def write(self, b):
            self.out += b
            return len(b)

    sink = Unseekable()
    with zipfile.ZipFile(sink, "w", compression=zipfile.ZIP_DEFLATED) as z:
        with z.open(zipfile.ZipInfo(name, date_time=DATE), "w") as f:
            f.write(data)
    return bytes(sink.out)


def traditional_encrypted(name, data):
    """One stored member under the traditional PKWARE cipher, password 'x'."""
    import binascii

    keys = [0x12345678, 0x23456789, 0x34567890]

    def crc_byte(c, b):
        return (binascii.crc32(bytes([b]), c ^ 0xFFFFFFFF) ^ 0xFFFFFFFF) & 0xFFFFFFFF

    def update(b):
        keys[0] = crc_byte(keys[0], b)
        keys[1] = (keys[1] + (keys[0] & 0xFF)) & 0xFFFFFFFF
        keys[1] = (keys[1] * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = crc_byte(keys[2], (keys[1] >> 24) & 0xFF)

    def enc(b):
        t = (keys[2] | 2) & 0xFFFF
        k = ((t * (t ^ 1)) >> 8) & 0xFF
        update(b)
        return b ^ k

    update(ord("x"))
    crc = binascii.crc32(data) & 0xFFFFFFFF
    header = bytes([0x11] * 11 + [crc >> 24])
    body = bytes(enc(b) for b in header + data)
    t, d = 0x5000, 0x4ECE
    fname = name.encode()
    local = struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 20, 1, 0, t, d, crc, len(body),
                        len(data), len(fname), 0) + fname
    central = struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 20, 20, 1, 0, t, d, crc,
                          len(body), len(data), len(fname), 0, 0, 0, 0, 0, 0) + fname
    end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, 1, 1, len(central),
                      len(local) + len(body), 0)
    return local + body + central + end


def archive_seeds():
    st, df = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
    diz = DESCRIPTIONS["tags"]
    new = DESCRIPTIONS["plain"]
    archives = {
        "stored": zip_bytes([("file_id.diz", diz, st)]),
        "deflated_upper": zip_bytes([("README.TXT", b"read me\r\n", df), ("FILE_ID.DIZ", diz, df),
                                     ("PROG.EXE", b"MZ" + bytes(200), df)]),
        "no_description": zip_bytes([("PROG.EXE", b"MZ" + bytes(64), df)]),
        "two_descriptions": zip_bytes([("FILE_ID.DIZ", diz, df), ("file_id.diz", b"second\r\n", st)]),
        "directory_member": zip_bytes([("file_id.diz/", b"", st, {"attr": 0x10})]),
        "symlink_member": zip_bytes([("file_id.diz", b"/etc/passwd", st,
                                      {"mode": stat.S_IFLNK | 0o777})]),
        "unix_regular": zip_bytes([("file_id.diz", diz, df, {"mode": stat.S_IFREG | 0o600})]),
        "comment": zip_bytes([("file_id.diz", diz, df)], comment=b"Board comment\r\n"),
        "zip64": zip_bytes([("file_id.diz", diz, df), ("x", b"y", st)], allowZip64=True),
        "bzip2": zip_bytes([("file_id.diz", diz, zipfile.ZIP_BZIP2)]),
        "lzma": zip_bytes([("file_id.diz", diz, zipfile.ZIP_LZMA)]),
        "empty_member": zip_bytes([("file_id.diz", b"", st)]),
        "empty_archive": zip_bytes([]),
        "data_descriptor": streamed_zip("file_id.diz", diz),
        "encrypted": traditional_encrypted("file_id.diz", diz),
        "not_zip": b"This is not an archive.\r\n",
    }
    # ZIP64 members: python only writes the extra field when forced.
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        with z.open(zipfile.ZipInfo("FILE_ID.DIZ", date_time=DATE), "w", force_zip64=True) as f:
            f.write(diz)
    archives["zip64_member"] = buf.getvalue()

    for name, data in archives.items():
        fresh = b"" if name == "empty_member" else new
        put("archive", name, bytes([len(fresh)]) + fresh + data)


def main():
    for target in ("text_filter", "dos_match", "command_tail", "archive"):
        folder = os.path.join(CORPUS, target)
        if os.path.isdir(folder):
            for name in os.listdir(folder):
                path = os.path.join(folder, name)
                if os.path.isfile(path):
                    os.remove(path)
    text_filter_seeds()
    dos_match_seeds()
    command_tail_seeds()
    archive_seeds()


if __name__ == "__main__":
    main()
