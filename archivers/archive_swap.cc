#include "archive_swap.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "failure.h"
#include "file_attributes.h"
#include "input_files.h"
#include "platform/error_text.h"
#include "printable.h"

namespace archiver {

archive_file::archive_file(const char* path) : where_(printable(path)) {
  fd_ = open_regular_file(path, st_);
  // Where the file system keeps no such locks (some network file systems
  // refuse them on a file open for reading), the check before the rename
  // stands alone.
  if (flock(fd_.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    throw failure(where_ + ": is locked by another program, not changed");

  const std::string_view p(path);
  const std::size_t slash = p.rfind('/');
  const std::string dir = slash == std::string_view::npos ? "."
                          : slash == 0                    ? "/"
                                                          : std::string(p.substr(0, slash));
  base_ = std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
  dir_ = printable(dir);
  dirfd_ = unique_fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirfd_) fail_errno(dir_);
}

void archive_file::check_writable() const {
  // access() grants root everything; a sysop who took the write bits away
  // still wants the archive left alone.
  if ((st_.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    throw failure(where_ + ": archive is read-only, not changed");
  // The file open on the descriptor, whatever its name now stands for.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
  const bool by_fd = access(self.c_str(), F_OK) == 0;
  if (faccessat(by_fd ? AT_FDCWD : dirfd_.get(), by_fd ? self.c_str() : base_.c_str(), W_OK,
                AT_EACCESS) != 0)
    throw failure("cannot write " + where_ + ": " + platform::error_text(errno));
}

temp_file archive_file::new_archive() const {
  return temp_file(dirfd_.get(), base_ + ".dizscrub-rewrite", 0600,
                   where_ + " in its directory " + dir_);
}

void archive_file::replace_with(temp_file& temp) const {
  carry_attributes(fd_.get(), st_, temp.fd());
  if (fsync(temp.fd()) != 0) fail_errno(where_ + ": cannot flush the new archive");
  // Someone who replaced or changed the archive meanwhile keeps their
  // archive.
  struct stat now;
  if (fstatat(dirfd_.get(), base_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      now.st_dev != st_.st_dev || now.st_ino != st_.st_ino)
    throw failure(where_ + ": was replaced while it was rewritten, not changed");
  auto same = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  if (fstat(fd_.get(), &now) != 0) fail_errno(where_);
  if (now.st_size != st_.st_size || !same(now.st_mtim, st_.st_mtim) ||
      !same(now.st_ctim, st_.st_ctim))
    throw failure(where_ + ": was changed by another program while it was rewritten, not changed");
  temp.replace(base_.c_str());
  if (fsync(dirfd_.get()) != 0) fail_errno(where_ + ": cannot flush its directory");
}

}  // namespace archiver
