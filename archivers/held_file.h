#pragma once

// The archive an archiver is given, opened by its own name in its own
// directory. Run by dizscrub, both archivers are held to the archive and
// the directory that dizscrub's search found: dizscrub names them in
// DIZSCRUB_HELD (device and inode of the directory, device, inode and change
// time of the archive, then the archive as given:
// "DIRDEV:DIRINO DEV:INO:CSEC.CNSEC ARCHIVE"), and a file or directory found
// under those names that is another one is refused, so whoever renames a
// file or a directory over the archive's between the runs of a pass gets
// nothing from the one into the other. Run by hand, without the setting or
// for another archive, the archive is opened by its name as ever.

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/fd.h"

namespace archiver {

using platform::unique_fd;

struct archive_file {
  unique_fd fd;  // the archive, open for reading
  struct stat st {};
  unique_fd dirfd;   // its directory, open for reading
  std::string dir;   // its directory, as the path gives it
  std::string base;  // its name in that directory
};

// Opens the archive at `path` under open_regular_file's rules, and its
// directory; throws a failure ending in `outcome` ("not changed") when
// either is not the one the run found.
archive_file open_archive(const char* path, std::string_view outcome);

}  // namespace archiver
