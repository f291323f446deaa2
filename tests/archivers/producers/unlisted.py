"""Makes a ZIP archive with python's zipfile, holding a description, a
readme, a regular ad.txt and one member of a kind that the extractor's
member list leaves out:
    python3 unlisted.py ARCHIVE KIND
KIND is symlink, fifo, device or directory (each named AD.TXT, a case-twin
of ad.txt, by its Unix mode), dos_directory (AD.TXT with the MS-DOS
directory attribute), control (a name with a DEL byte, ad\\x7f.txt) or
empty (an empty name)."""
import stat
import sys
import zipfile

archive, kind = sys.argv[1], sys.argv[2]
twins = {
    "symlink": ("AD.TXT", (stat.S_IFLNK | 0o777) << 16, b"ad.txt"),
    "fifo": ("AD.TXT", (stat.S_IFIFO | 0o644) << 16, b""),
    "device": ("AD.TXT", (stat.S_IFCHR | 0o644) << 16, b""),
    "directory": ("AD.TXT", (stat.S_IFDIR | 0o755) << 16, b""),
    "dos_directory": ("AD.TXT", 0x10, b""),
    "control": ("ad\x7f.txt", (stat.S_IFREG | 0o644) << 16, b"an odd name\r\n"),
    "empty": ("", (stat.S_IFREG | 0o644) << 16, b"no name\r\n"),
}
name, attributes, data = twins[kind]
with zipfile.ZipFile(archive, "w") as z:
    def member(n, content, external=(stat.S_IFREG | 0o644) << 16):
        info = zipfile.ZipInfo(n, (1995, 3, 14, 21, 7, 42))
        info.create_system = 3
        info.external_attr = external
        z.writestr(info, content)
    member("FILE_ID.DIZ", b"Tool 1.0\r\n")
    member("README.TXT", b"Read me first.\r\n")
    member(name, data, attributes)
    member("ad.txt", b"Downloaded from the Oasis BBS\r\n")
