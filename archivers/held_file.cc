/*
 * Opens an archive together with its directory, and pins both to recorded identities when the
 * environment carries a mark for that path. The path is split first, since the directory part and
 * the base name are opened separately. Without a matching mark the archive is opened by its full
 * path; with one, the directory is checked before the archive is looked up in it.
 */
#include "held_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "failure.h"
#include "input_files.h"
#include "printable.h"
#include "protocol/archivers.h"

namespace archiver {
namespace {

// The run's mark for the archive at `path`: nothing when the setting is
// absent or names another archive.
std::optional<protocol::held_mark> held_for(std::string_view path) {
  const char* setting = std::getenv(protocol::held_setting_name);
  // An empty setting counts as absent, but a malformed one throws rather than dropping the checks.
  if (!setting || !*setting) return std::nullopt;
  std::optional<protocol::held_mark> m = protocol::decode_held(setting);
  if (!m)
    throw failure(std::string(protocol::held_setting_name) +
                  " is not of the form DIRDEV:DIRINO DEV:INO:CSEC.CNSEC ARCHIVE");
  if (m->archive != path) return std::nullopt;
  return m;
}

// The directory part of the path, and the name in it.
void split(std::string_view path, archive_file& a) {
  const std::size_t slash = path.rfind('/');
  // "x/y/a.zip" gives "x/y" and "a.zip"; "a.zip" gives "."; "/a.zip" needs its own case, as the
  // text before its slash is empty.
  a.dir = slash == std::string_view::npos ? "."
          : slash == 0                    ? "/"
                                          : std::string(path.substr(0, slash));
  a.base = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

unique_fd open_dir(const std::string& dir) {
  unique_fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) fail_errno(printable(dir));
  return fd;
}

}  // namespace

archive_file open_archive(const char* path, std::string_view outcome) {
  archive_file a;
  split(path, a);
  const std::optional<protocol::held_mark> mark = held_for(path);
  if (!mark) {
    a.fd = open_regular_file(path, a.st, outcome);
    a.dirfd = open_dir(a.dir);
    return a;
  }
  const std::string shown = printable(path);
  a.dirfd = open_dir(a.dir);
  struct stat dst;
  if (fstat(a.dirfd.get(), &dst) != 0) fail_errno(printable(a.dir));
  if (dst.st_dev != mark->dir_dev || dst.st_ino != mark->dir_ino)
    throw failure(shown + ": its directory " + printable(a.dir) +
                  " is not the one the run found, " + std::string(outcome));
  // Looked up through the checked descriptor, so renaming the directory meanwhile cannot redirect
  // the lookup.
  a.fd = open_regular_file_at(a.dirfd.get(), a.base.c_str(), shown, a.st, outcome);
  // The change time also catches a file altered in place or a reused inode number.
  if (a.st.st_dev != mark->dev || a.st.st_ino != mark->ino ||
      a.st.st_ctim.tv_sec != mark->ctime_sec || a.st.st_ctim.tv_nsec != mark->ctime_nsec)
    throw failure(shown + ": is not the archive the run found, " + std::string(outcome));
  return a;
}

}  // namespace archiver
