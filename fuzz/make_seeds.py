#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/, one folder per target.

The seeds are committed; this script is how they were made, and remakes
them byte for byte (fixed dates, fixed order). Run it from anywhere:

    python3 fuzz/make_seeds.py

Each target's folder also has a subfolder found/, inputs the fuzzer found
in long runs that reach code these seeds do not (kept by -merge=1); this
script leaves it alone. It also writes the hand-written inputs under
regressions/archive/ that it knows of, and leaves the others there alone.
"""

import io
import os
import stat
import struct
import zipfile
import zlib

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


# Word files, which the target also reads as descriptions: every line is an
# entry, and the entries' texts stand in the lines, some as whole words.
WORD_FILES = {
    "word_file": b"# the boards we pass through\ninclude-defaults\nstrip-word MOTH\n"
                 b"keep-word Mothra\nstrip Rusty Anchor BBS\nkeep TradeWars\n"
                 b"strip-word 1:234/5\nkeep-word \x82t\x82\n",
    "word_file_crlf": crlf(b"  # indented\n\nstrip\tx\nstrip-word  two spaces\n"
                           b"keep-word DISTRIB\ninclude-defaults \n"),
}


def text_filter_seeds():
    for name, data in DESCRIPTIONS.items():
        put("text_filter", name, data)
    for name, data in WORD_FILES.items():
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


# ---------------------------------------------------------------------------
# Archives laid out by hand, for what python's zipfile does not write: ZIP64
# end records, data descriptors without their signature or after sizes in
# the local header, a prefix with or without adjusted offsets, bytes between
# the parts, time extra fields, odd MS-DOS dates.

# The fuzz target runs under New York's local time and dates the new
# description 2001-01-10 01:10:42 UTC, which is this in New York.
NEW_DIZ_DATE = (2001, 1, 9, 20, 10, 42)
NEW_DIZ_UNIX = 978307200 + 86400 * 9 + 4242


def dos_words(date_time):
    y, mo, d, h, mi, s = date_time
    return ((y - 1980) << 9) | (mo << 5) | d, (h << 11) | (mi << 5) | (s // 2)


def raw_deflate(data):
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    return z.compress(data) + z.flush()


def ut_extra(mtime, atime=None):
    """0x5455 with the last-write time, and the access time when given."""
    if atime is None:
        return struct.pack("<HHBI", 0x5455, 5, 1, mtime)
    return struct.pack("<HHBII", 0x5455, 9, 3, mtime, atime)


def ntfs_extra(mtime):
    """0x000a with its tag 1: last-write, access and creation time."""
    t = (mtime + 11644473600) * 10000000
    return struct.pack("<HHIHHQQQ", 0x000A, 32, 0, 1, 24, t, t, t)


def old_unix_extra(mtime):
    """0x5855: access time, then last-write time."""
    return struct.pack("<HHII", 0x5855, 8, mtime, mtime)


def unicode_path_extra(raw_name, utf8_name):
    return struct.pack("<HHBI", 0x7075, 5 + len(utf8_name), 1,
                       zlib.crc32(raw_name) & 0xFFFFFFFF) + utf8_name


class M:
    """One member as it is to be laid out.

    descriptor: None, "sig" (with its signature), "nosig", or "sig64"
    (signature and 64-bit sizes); local_sizes: a descriptor entry whose local
    header carries the sizes already; zip64: sizes and offset in ZIP64 extra
    fields; words: (date, time) MS-DOS words as stored.
    """

    def __init__(self, name, data, method=0, descriptor=None, local_sizes=False, zip64=False,
                 date_time=DATE, words=None, local_extra=b"", central_extra=b"", flags=0,
                 comment=b"", made_by=20, external=0, gap=b""):
        self.name = name if isinstance(name, bytes) else name.encode()
        self.data, self.method, self.descriptor = data, method, descriptor
        self.local_sizes, self.zip64 = local_sizes, zip64
        self.words = words if words is not None else dos_words(date_time)
        self.local_extra, self.central_extra = local_extra, central_extra
        self.flags, self.comment, self.made_by, self.external = flags, comment, made_by, external
        self.gap = gap  # bytes left after the member, before the next part


def craft(members, prefix=b"", comment=b"", trailing=b"", zip64_end=False, adjusted=True,
          before_end=b""):
    out = bytearray(prefix)
    base = 0 if adjusted else len(prefix)
    central = bytearray()
    for m in members:
        offset = len(out) - base
        packed = raw_deflate(m.data) if m.method == 8 else m.data
        crc = zlib.crc32(m.data) & 0xFFFFFFFF
        flags = m.flags | (8 if m.descriptor else 0)
        need = 45 if m.zip64 else 20
        date, time = m.words
        lcrc, lcs, lus = crc, len(packed), len(m.data)
        if m.descriptor and not m.local_sizes:
            lcrc, lcs, lus = 0, 0, 0
        lextra = m.local_extra
        if m.zip64:
            lextra = struct.pack("<HHQQ", 1, 16, lus, lcs) + lextra
            lcs = lus = 0xFFFFFFFF
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, need, flags, m.method, time, date, lcrc,
                           lcs, lus, len(m.name), len(lextra)) + m.name + lextra + packed
        if m.descriptor == "sig":
            out += struct.pack("<IIII", 0x08074B50, crc, len(packed), len(m.data))
        elif m.descriptor == "nosig":
            out += struct.pack("<III", crc, len(packed), len(m.data))
        elif m.descriptor == "sig64":
            out += struct.pack("<IIQQ", 0x08074B50, crc, len(packed), len(m.data))
        out += m.gap
        cs, us, off, cextra = len(packed), len(m.data), offset, m.central_extra
        if m.zip64:
            cextra = struct.pack("<HHQQQ", 1, 24, us, cs, off) + cextra
            cs = us = off = 0xFFFFFFFF
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, m.made_by, need, flags,
                               m.method, time, date, crc, cs, us, len(m.name), len(cextra),
                               len(m.comment), 0, 0, m.external, off) + m.name + cextra + m.comment
    cd_offset = len(out) - base
    out += central
    out += before_end
    count, cd_size = len(members), len(central)
    if zip64_end:
        end64_at = len(out) - base
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, cd_size,
                           cd_offset)
        out += struct.pack("<IIQI", 0x07064B50, 0, end64_at, 1)
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF,
                           0xFFFFFFFF, len(comment)) + comment
    else:
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, cd_size, cd_offset,
                           len(comment)) + comment
    return bytes(out + trailing)


def crafted_archives():
    diz = DESCRIPTIONS["tags"]
    fresh = DESCRIPTIONS["plain"]
    readme = M("README.TXT", b"read me\r\n" * 20, 8)
    prog = M("PROG.EXE", b"MZ" + bytes(120), 8)
    stub = b"MZ" + b"\x90" * 62 + b"self-extracting stub\r\n"
    # Bytes no deflate can shrink: a fixed sequence, the same on every run.
    noise = bytes((i * 2654435761 >> 13) & 0xFF for i in range(300))
    utf8_name = "caf\u00e9.txt".encode()
    cp437_name = b"caf\x82.txt"
    gap_date = dos_words((2019, 3, 10, 2, 30, 0))
    archives = {
        "first_deflated": craft([M("FILE_ID.DIZ", diz, 8), readme, prog]),
        "middle_stored": craft([readme, M("file_id.diz", diz, 0), prog]),
        "last_deflated": craft([readme, prog, M("File_Id.Diz", diz, 8)]),
        "last_stored_comment_trailing": craft([readme, M("FILE_ID.DIZ", diz, 0)],
                                              comment=b"Visit our board\r\n",
                                              trailing=b"\x00junk after the end\x00"),
        "prefix_adjusted": craft([readme, M("FILE_ID.DIZ", diz, 8), prog], prefix=stub),
        "prefix_unadjusted": craft([readme, M("FILE_ID.DIZ", diz, 8), prog], prefix=stub,
                                   adjusted=False),
        "gaps_between_parts": craft([M("README.TXT", b"read me\r\n", 8, gap=b"\x00" * 7),
                                     M("FILE_ID.DIZ", diz, 0, gap=b"pad"), prog],
                                    before_end=b"between the directory and its end"),
        "descriptor_signature": craft([M("README.TXT", b"read me\r\n", 8, descriptor="sig"),
                                       M("FILE_ID.DIZ", diz, 8, descriptor="sig"),
                                       M("PROG.EXE", b"MZ" + bytes(60), 8, descriptor="sig")]),
        "descriptor_no_signature": craft([M("FILE_ID.DIZ", diz, 8, descriptor="nosig",
                                            local_sizes=True),
                                          M("README.TXT", b"read me\r\n", 8, descriptor="nosig",
                                            local_sizes=True)]),
        "descriptor_stored_no_sizes": craft([readme, M("FILE_ID.DIZ", diz, 0, descriptor="nosig")]),
        "descriptor_zip64": craft([M("FILE_ID.DIZ", diz, 8, descriptor="sig64", zip64=True),
                                   M("README.TXT", b"read me\r\n", 8, descriptor="sig64",
                                     zip64=True)]),
        "zip64_end_records": craft([M("README.TXT", b"read me\r\n", 8, zip64=True),
                                    M("FILE_ID.DIZ", diz, 8, zip64=True),
                                    M("PROG.EXE", b"MZ" + bytes(60), 0, zip64=True)],
                                   zip64_end=True, comment=b"ZIP64 board copy"),
        "zip64_end_records_prefix": craft([M("FILE_ID.DIZ", diz, 0, zip64=True), readme],
                                          zip64_end=True, prefix=stub, adjusted=False),
        "time_extras": craft([M("README.TXT", b"read me\r\n", 8, local_extra=ut_extra(1560508202,
                                                                                    1560508202),
                                central_extra=ut_extra(1560508202)),
                              M("FILE_ID.DIZ", diz, 8,
                                local_extra=ut_extra(1560508202, 1560508202)
                                + ntfs_extra(1560508202) + old_unix_extra(1560508202),
                                central_extra=ut_extra(1560508202) + ntfs_extra(1560508202)
                                + b"\x00\x00"),
                              prog]),
        # Already dated as the target dates the new description: the words
        # stay, and so do the time fields, whatever they hold.
        "time_extras_same_date": craft([M("FILE_ID.DIZ", diz, 0, date_time=NEW_DIZ_DATE,
                                          local_extra=ut_extra(1, 2),
                                          central_extra=ntfs_extra(3)), readme]),
        # Holds what the target puts back, dated so: nothing to change.
        "unchanged": craft([readme, M("FILE_ID.DIZ", fresh, 8, date_time=NEW_DIZ_DATE,
                                      local_extra=ut_extra(NEW_DIZ_UNIX, NEW_DIZ_UNIX))]),
        "unchanged_stored_descriptor": craft([M("file_id.diz", fresh, 0, descriptor="sig",
                                                date_time=NEW_DIZ_DATE), readme]),
        "odd_dates": craft([M("ZERO.TXT", b"zero", 0, words=(0, 0)),
                            M("MONTH0.TXT", b"month 0", 0, words=((39 << 9) | (0 << 5) | 5, 0)),
                            M("SEC60.TXT", b"second 60", 0,
                              words=(dos_words((2019, 6, 14, 0, 0, 0))[0], (10 << 11) | (59 << 5)
                                     | 30)),
                            M("FILE_ID.DIZ", diz, 8, words=gap_date)]),
        "description_date_zero": craft([M("FILE_ID.DIZ", diz, 0, words=(0, 0))]),
        "incompressible": craft([M("FILE_ID.DIZ", noise, 8), readme]),
        "names_utf8_unicode_nul": craft([M(utf8_name, b"utf-8 name", 0, flags=0x800),
                                         M(cp437_name, b"unicode path", 0,
                                           local_extra=unicode_path_extra(cp437_name, utf8_name),
                                           central_extra=unicode_path_extra(cp437_name,
                                                                            utf8_name)),
                                         M(b"nul\x00name", b"nul in the name", 0),
                                         M("FILE_ID.DIZ", diz, 8, comment=b"member comment",
                                           flags=0x800, made_by=(3 << 8) | 30,
                                           external=0o100644 << 16)]),
        "version_needed_above_central": None,
    }
    # A local "version needed" above the central one, as zip -fz writes
    # for a directory entry.
    a = bytearray(craft([M("DIR/", b"", 0, external=0x10), M("FILE_ID.DIZ", diz, 8)]))
    a[4:6] = struct.pack("<H", 45)
    archives["version_needed_above_central"] = bytes(a)
    # An empty member with a ZIP64 descriptor, which reads as a 32-bit one
    # too, between two others.
    archives["empty_member_descriptor_64"] = craft([
        M("FILE_ID.DIZ", diz, 8), M("EMPTY.TXT", b"", 0, descriptor="sig64", zip64=True),
        M("A.TXT", b"hi\n", 0)])
    # A last name ending in a ZIP64 locator's signature and 16 bytes, which
    # lead to no ZIP64 end record.
    archives["locator_in_last_name"] = craft([
        M("FILE_ID.DIZ", diz, 8), readme,
        M(b"data" + struct.pack("<IIQI", 0x07064B50, 0, 0x1234, 1), b"bin", 0)])
    # Members the member list leaves out (a link, a folder, a device, a
    # name with a control byte) beside case-twins it lists.
    unix = 3 << 8 | 20
    archives["unlisted_twins"] = craft([
        M("FILE_ID.DIZ", diz, 8),
        M("AD.TXT", b"ad.txt", 0, made_by=unix, external=(stat.S_IFLNK | 0o777) << 16),
        M("ad.txt", b"Downloaded from the Oasis BBS\r\n", 0, made_by=unix,
          external=(stat.S_IFREG | 0o644) << 16),
        M("Ad.Txt", b"", 0, external=0x10),
        M("aD.tXt", b"", 0, made_by=unix, external=(stat.S_IFCHR | 0o644) << 16),
        M(b"ad\x7f.txt", b"odd\r\n", 0), readme])
    return archives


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

    archives.update(crafted_archives())
    # The description packed by the early archivers.
    archives["shrunk"] = legacy_zip("FILE_ID.DIZ", diz, 1, 0, shrunk(diz))
    archives["reduced"] = legacy_zip("FILE_ID.DIZ", diz, 5, 0, reduced(diz, {}))
    archives["imploded"] = legacy_zip("FILE_ID.DIZ", diz, 6, 0x2006, imploded(list(diz), 6))

    for name, data in archives.items():
        fresh = b"" if name == "empty_member" else new
        put("archive", name, bytes([len(fresh)]) + fresh + data)


def archive_regressions():
    """The hand-written inputs under regressions/archive/ (those ending in
    _found are the fuzzer's own and are left alone)."""
    fresh = DESCRIPTIONS["plain"]
    diz = DESCRIPTIONS["tags"]
    folder = os.path.join(HERE, "regressions", "archive")

    def keep(name, archive):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bytes([len(fresh)]) + fresh + archive)

    # A stored member whose data is the description member's local header
    # and data: rewriting the description rewrites the other member's data.
    alone = craft([M("FILE_ID.DIZ", diz, 0)])
    inner = alone[:alone.find(b"PK\x01\x02")]
    inner_record = alone[alone.find(b"PK\x01\x02"):alone.find(b"PK\x05\x06")]
    outer = craft([M("OUTER.BIN", inner, 0)])
    body = outer[:outer.find(b"PK\x01\x02")]
    inner_at = 30 + len(b"OUTER.BIN")
    cd = (outer[outer.find(b"PK\x01\x02"):outer.find(b"PK\x05\x06")] + inner_record[:42]
          + struct.pack("<I", inner_at) + inner_record[46:])
    keep("member_runs_into_description",
         body + cd + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 2, 2, len(cd), len(body), 0))

    # Bytes between the central directory and the end record, as many as
    # the first central record and the description's once its time field
    # (too short to hold a time) is dropped: the central directory read as
    # if it ended at the end record starts at no record before the rewrite
    # and at the third record after it.
    short_time = struct.pack("<HHI", 0x5855, 4, 0)
    members = [M("README.TXT", b"read me\r\n", 0),
               M("FILE_ID.DIZ", diz, 0, central_extra=short_time),
               M("PROG.EXE", b"MZ" + bytes(20), 0)]
    gap = bytes(46 + len(b"README.TXT") + 46 + len(b"FILE_ID.DIZ"))
    keep("bytes_before_end_record_move_central_directory", craft(members, before_end=gap))


class bits_lsb:
    """Bits least significant first, as the early methods keep them."""

    def __init__(self):
        self.out, self.n = bytearray(), 0

    def put(self, value, count):
        for i in range(count):
            if self.n % 8 == 0:
                self.out.append(0)
            if value >> i & 1:
                self.out[-1] |= 1 << self.n % 8
            self.n += 1


def shrunk(data):
    """LZW with growing codes and no clear, as a shrinking archiver writes it."""
    w, size, table, free = bits_lsb(), 9, {}, 257
    cur = data[0]
    for c in data[1:]:
        if (cur, c) in table:
            cur = table[(cur, c)]
            continue
        while cur >= 1 << size:
            w.put(256, size)
            w.put(1, size)
            size += 1
        w.put(cur, size)
        if free < 8192:
            table[(cur, c)] = free
            free += 1
        cur = c
    w.put(cur, size)
    return bytes(w.out)


def reduced(stage, sets):
    """The follower sets, then each first-stage byte coded through them."""
    w = bits_lsb()
    for j in range(255, -1, -1):
        s = sets.get(j, b"")
        w.put(len(s), 6)
        for c in s:
            w.put(c, 8)
    last = 0
    for c in stage:
        s = sets.get(last, b"")
        if not s:
            w.put(c, 8)
        elif c in s:
            w.put(0, 1)
            w.put(s.index(c), max(1, (len(s) - 1).bit_length()))
        else:
            w.put(1, 1)
            w.put(c, 8)
        last = c
    return bytes(w.out)


def imploded(tokens, flags):
    """Uniform trees (8-bit literals, 6-bit lengths and distances), then
    literals and matches; tokens are bytes or (length symbol, distance)."""
    w = bits_lsb()
    trees = ([(256, 8)] if flags & 4 else []) + [(64, 6), (64, 6)]
    for values, bits in trees:
        w.put(values // 16 - 1, 8)
        for _ in range(values // 16):
            w.put(15 << 4 | bits - 1, 8)
    low = 7 if flags & 2 else 6
    for t in tokens:
        if isinstance(t, int):
            w.put(1, 1)
            # Uniform codes are given out from the last value up.
            w.put(int(format(255 - t, "08b")[::-1], 2) if flags & 4 else t, 8)
        else:
            sym, dist = t
            w.put(0, 1)
            w.put(dist & (1 << low) - 1, low)
            w.put(int(format(63 - (dist >> low), "06b")[::-1], 2), 6)
            w.put(int(format(63 - sym, "06b")[::-1], 2), 6)
            if sym == 63:
                w.put(20, 8)
    return bytes(w.out)


def legacy_zip(name, data, method, flags, packed):
    """One member in an early method, as the archivers of 1990 wrote it."""
    name = name.encode()
    crc = zlib.crc32(data) & 0xFFFFFFFF
    date, time = dos_words(DATE)
    fields = struct.pack("<HHHHHIIIHH", 10, flags, method, time, date, crc, len(packed), len(data),
                         len(name), 0)
    local = struct.pack("<I", 0x04034B50) + fields + name
    central = (struct.pack("<IH", 0x02014B50, 10) + fields +
               struct.pack("<HHHII", 0, 0, 0, 0x20, 0) + name)
    return (local + packed + central +
            struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(packed),
                        0))


def decoder_seeds():
    """Byte 0 the variant and flags, byte 1 the stated size in KiB, then the
    packed data."""
    text = crlf(b"The board's files, shrunk, reduced and imploded.\n" * 8)
    put("unshrink", "text", bytes([0, 1]) + shrunk(text))
    put("unshrink", "runs", bytes([3, 0]) + shrunk(b"a" * 300 + b"ab" * 100))
    stage = b"Files\x90\x00 and \x90\x05\x03 more files" * 4
    sets = {0: b"F", ord("F"): b"i", ord("i"): b"l", ord("e"): b"s ", ord(" "): b"am"}
    for factor in range(4):
        put("unreduce", "factor%d" % (factor + 1), bytes([factor << 3, 0]) + reduced(stage, sets))
    put("unreduce", "no_sets", bytes([0x18, 0]) + reduced(stage, {}))
    tokens = list(b"dizscrub") + [(5, 3), (63, 40)] + list(b" end")
    for flags in (0, 2, 4, 6):
        put("explode", "flags%d" % flags, bytes([flags, 0]) + imploded(tokens, flags))


def main():
    for target in ("text_filter", "dos_match", "archive", "unshrink", "unreduce", "explode"):
        folder = os.path.join(CORPUS, target)
        if os.path.isdir(folder):
            for name in os.listdir(folder):
                path = os.path.join(folder, name)
                if os.path.isfile(path):
                    os.remove(path)
    text_filter_seeds()
    dos_match_seeds()
    archive_seeds()
    archive_regressions()
    decoder_seeds()


if __name__ == "__main__":
    main()
