#include "archive_swap.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "failure.h"
#include "file_attributes.h"
#include "platform/error_text.h"
#include "printable.h"
#include "rewrite_leftovers.h"

namespace archiver {

archive_swap::archive_swap(const char* path)
    : where_(printable(path)), a_(open_archive(path, "not changed")) {
  // Where the file system keeps no such locks (some network file systems
  // refuse them on a file open for reading), the check before the rename
  // stands alone.
  locked_ = flock(a_.fd.get(), LOCK_EX | LOCK_NB) == 0;
  if (!locked_ && errno == EWOULDBLOCK)
    throw failure(where_ + ": is locked by another program, not changed");
}

// Where the new archive is made, as a refusal names it.
std::string archive_swap::new_archive_place() const {
  return where_ + " in its directory " + printable(a_.dir);
}

std::string archive_swap::rewrite_name() const {
  return temp_name(rewrite_prefix(), static_cast<std::uint64_t>(a_.st.st_ino));
}

void archive_swap::check_writable() const {
  // access() grants root everything; a sysop who took the write bits away
  // still wants the archive left alone.
  if ((a_.st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    throw failure(where_ + ": archive is read-only, not changed");
  // The file open on the descriptor, whatever its name now stands for.
  const std::string self = "/proc/self/fd/" + std::to_string(a_.fd.get());
  const bool by_fd = access(self.c_str(), F_OK) == 0;
  if (faccessat(by_fd ? AT_FDCWD : a_.dirfd.get(), by_fd ? self.c_str() : a_.base.c_str(), W_OK,
                AT_EACCESS) != 0)
    throw failure("cannot write " + where_ + ": " + platform::error_text(errno));
  // The new archive is made in the archive's directory.
  if (faccessat(a_.dirfd.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
    throw failure("cannot write " + new_archive_place() + ": " + platform::error_text(errno));
}

temp_file archive_swap::new_archive() const {
  if (locked_) remove_leftover_rewrites(a_.dirfd.get(), rewrite_prefix(), rewrite_name());
  return temp_file(a_.dirfd.get(), rewrite_prefix(), 0600, new_archive_place());
}

void archive_swap::replace_with(temp_file& temp) const {
  const struct stat& st = a_.st;
  carry_attributes(a_.fd.get(), st, temp.fd());
  if (fsync(temp.fd()) != 0) fail_errno(where_ + ": cannot flush the new archive");
  // Someone who replaced or changed the archive meanwhile keeps their
  // archive. `st` is the archive as it was opened, which under dizscrub is
  // the one its search found (held_file.h), so the name is held to that.
  struct stat now;
  if (fstatat(a_.dirfd.get(), a_.base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      now.st_dev != st.st_dev || now.st_ino != st.st_ino)
    throw failure(where_ + ": was replaced while it was rewritten, not changed");
  auto same = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  if (fstat(a_.fd.get(), &now) != 0) fail_errno(where_);
  if (now.st_size != st.st_size || !same(now.st_mtim, st.st_mtim) || !same(now.st_ctim, st.st_ctim))
    throw failure(where_ + ": was changed by another program while it was rewritten, not changed");
  temp.replace(a_.base.c_str(), rewrite_name());
  if (fsync(a_.dirfd.get()) != 0) fail_errno(where_ + ": cannot flush its directory");
}

}  // namespace archiver
