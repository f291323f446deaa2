#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/fd.h"

namespace platform {

// A directory opened by its path one name at a time, with every symbolic
// link on the way held to the rule the kernel applies in sticky directories,
// here for the whole path and every directory: a link is followed only when
// it belongs to root or to the runner, or stands in a directory that nobody
// else may write (one of root's or the runner's, with no write bit for its
// group or others). Anyone who may write a directory on the path could
// otherwise swap one of its subdirectories for a link to anywhere they
// like, and have the run work there.
struct opened_dir {
  unique_fd fd;   // the directory, open for reading, when it was opened
  int error = 0;  // otherwise why: an errno, or ELOOP for a link not followed
  // The link that was not followed, as the path reaches it, and its owner.
  std::string link;
  uid_t link_owner = 0;
  bool link_refused() const { return !link.empty(); }
};

// Opens the directory at path ("" for the current directory).
opened_dir open_directory(const std::string& path);

// Whether a link with the status `link`, standing in the directory with the
// status `parent`, may be followed by the runner.
bool may_follow(const struct stat& link, const struct stat& parent, uid_t runner);

}  // namespace platform
