"""Makes a ZIP archive with python's zipfile:
    python3 make.py ARCHIVE NAME:METHOD...
ARCHIVE '-' writes to standard output, which zipfile cannot seek, so every
member gets a data descriptor. METHOD is STORED, DEFLATED, BZIP2 or LZMA.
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
        name, method = arg.rsplit(":", 1)
        info = zipfile.ZipInfo(name, time.localtime(os.stat(name).st_mtime)[:6])
        info.compress_type = getattr(zipfile, "ZIP_" + method)
        info.external_attr = 0o644 << 16
        with open(name, "rb") as f:
            z.writestr(info, f.read())
