#include "rewrite_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "zip_common.h"

namespace archiver {

void remove_leftover_rewrites(int dirfd, std::string_view prefix) {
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
  const uid_t runner = geteuid();
  while (const dirent* e = readdir(dir.get())) {
    if (e->d_name[0] != '.' || (e->d_type != DT_REG && e->d_type != DT_UNKNOWN)) continue;
    if (!is_temp_name(e->d_name, prefix)) continue;
    struct stat st;
    if (fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != runner) continue;
    unlinkat(dirfd, e->d_name, 0);
  }
}

}  // namespace archiver
