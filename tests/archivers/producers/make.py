"""Makes a ZIP archive with python's zipfile:
    python3 make.py ARCHIVE NAME:METHOD[:ZIP64]...
ARCHIVE '-' writes to standard output, which zipfile cannot seek, so every
member gets a data descriptor. METHOD is STORED, DEFLATED, BZIP2 or LZMA;
ZIP64 writes the member with ZIP64 sizes (and descriptor) whatever its size.
Each member is the file NAME in the current directory, with its
modification time."""
import os
import sys
import time
import zipfile

out = sys.argv[1]
stream = sys.stdout.buffer if out == "-" else open(out, "wb")
with zipfile.ZipFile(stream, "w") as z:
    for arg in sys.argv[2:]:
        name, method, *zip64 = arg.split(":")
        info = zipfile.ZipInfo(name, time.localtime(os.stat(name).st_mtime)[:6])
        info.compress_type = getattr(zipfile, "ZIP_" + method)
        info.external_attr = 0o644 << 16
        with open(name, "rb") as f:
            data = f.read()
        if zip64:
            with z.open(info, "w", force_zip64=True) as member:
                member.write(data)
        else:
            z.writestr(info, data)
