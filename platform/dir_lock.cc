/*
 * Both overloads hand a fresh descriptor to one helper, which returns it locked or returns the
 * errno.
 */
#include "platform/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace platform {

namespace {

dir_lock locked(unique_fd fd) {
  dir_lock lock;
  if (!fd) {
    lock.error = errno;
    return lock;
  }
  int r;
  while ((r = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (r != 0) {
    lock.error = errno;
    return lock;
  }
  lock.fd = std::move(fd);
  return lock;
}

}  // namespace

dir_lock lock_directory(const char* path) {
  return locked(unique_fd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

// The duplicate shares the caller's open file description, so the lock lasts until both
// descriptors are closed.
dir_lock lock_directory(int dir) { return locked(unique_fd(::fcntl(dir, F_DUPFD_CLOEXEC, 0))); }

}  // namespace platform
