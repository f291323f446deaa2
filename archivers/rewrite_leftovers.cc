/*
 * Removes leftovers in two steps: the usual name first, then a scan of the directory only if
 * something there fails the tests for a leftover.
 */
#include "rewrite_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "temp_file.h"

namespace archiver {
namespace {

enum class found { none, removed, other };

found remove_if_leftover(int dirfd, const char* name) {
  struct stat st;
  if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return found::none;
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid()) return found::other;
  // The result is ignored: a failed unlink still counts as removed and starts no scan.
  unlinkat(dirfd, name, 0);
  return found::removed;
}

}  // namespace

void remove_leftover_rewrites(int dirfd, std::string_view prefix, const std::string& usual) {
  if (remove_if_leftover(dirfd, usual.c_str()) != found::other) return;
  // A separate descriptor, since closedir closes the one fdopendir took and dirfd stays the
  // caller's.
  int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  struct dir_closer {
    void operator()(DIR* d) const { closedir(d); }
  };
  std::unique_ptr<DIR, dir_closer> dir(fdopendir(fd));
  if (!dir) {
    close(fd);
    return;
  }
  while (const dirent* e = readdir(dir.get())) {
    // Some file systems report DT_UNKNOWN for every entry; remove_if_leftover then settles the
    // type with fstatat.
    if (e->d_name[0] != '.' || (e->d_type != DT_REG && e->d_type != DT_UNKNOWN)) continue;
    if (is_temp_name(e->d_name, prefix)) remove_if_leftover(dirfd, e->d_name);
  }
}

}  // namespace archiver
