#pragma once

#include "platform/fd.h"

namespace platform {

// An exclusive lock on a directory for as long as the descriptor is open:
// flock(2) on a descriptor of the directory itself, so no file is created
// for it. The descriptor is close-on-exec, so no program run meanwhile holds
// the lock on after the one who took it is gone. The lock binds only those
// who take it too: it keeps a second run of the same kind out, and nothing
// else.
struct dir_lock {
  unique_fd fd;   // open while the lock is held
  int error = 0;  // why not: EWOULDBLOCK when another holds it, else the errno
};

// Takes the lock on the directory without waiting for it.
dir_lock lock_directory(const char* path);
// The same on a directory already open, through a descriptor of its own.
dir_lock lock_directory(int dir);

}  // namespace platform
