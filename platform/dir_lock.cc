/*
 * Opens the directory and asks for the flock without waiting, handing the descriptor over only on
 * success; an early return closes it and leaves just the errno.
 */
#include "platform/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace platform {

dir_lock lock_directory(const char* path) {
  dir_lock lock;
  unique_fd fd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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

}  // namespace platform
