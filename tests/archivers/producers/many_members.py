"""Makes a ZIP archive of many small stored members with python's zipfile,
as an upload of empty files that a board's strip-file entry matches would be:
    python3 many_members.py ARCHIVE COUNT [NAMES]
The members are FILE_ID.DIZ, then AD000000.TXT, AD000001.TXT, ... each empty,
and a README.TXT last, COUNT in all. NAMES, when given, gets the stored
names of the AD members, one a line."""
import sys
import zipfile

archive, count = sys.argv[1], int(sys.argv[2])
names = ["AD%06d.TXT" % i for i in range(count - 2)]
with zipfile.ZipFile(archive, "w") as z:
    when = (1995, 3, 14, 21, 7, 42)
    z.writestr(zipfile.ZipInfo("FILE_ID.DIZ", when), b"Tool 1.0\r\n")
    for name in names:
        z.writestr(zipfile.ZipInfo(name, when), b"")
    z.writestr(zipfile.ZipInfo("README.TXT", when), b"Read me first.\r\n")
if len(sys.argv) > 3:
    with open(sys.argv[3], "w") as f:
        f.write("".join(n + "\n" for n in names))
