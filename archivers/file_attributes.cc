/*
 * Leaves the carrying over to the platform layer and turns a fault it reports into a thrown
 * failure with a line for the step that failed.
 */
#include "file_attributes.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "failure.h"
#include "platform/file_attributes.h"

namespace archiver {

void carry_attributes(int old_fd, const struct stat& old_st, int new_fd) {
  const std::optional<platform::attribute_fault> f =
      platform::carry_attributes(old_fd, old_st, new_fd);
  if (!f) return;
  using step = platform::attribute_fault::step;
  if (f->at == step::owner)
    throw failure("cannot keep the archive's owner or its group, not changed");
  // fail_errno takes its text from errno, so the fault's stored error goes back there first.
  errno = f->error;
  switch (f->at) {
    case step::status:
      fail_errno("cannot read the new file's status");
    case step::access_list:
      fail_errno("cannot remove the access list the new archive took from its directory");
    case step::mode:
      fail_errno("cannot set the new file's mode");
    case step::xattrs:
      fail_errno(f->xattr_why);
    // A times fault leaves the switch for the throw below it; owner has already thrown above.
    case step::times:
    case step::owner:
      break;
  }
  fail_errno("cannot set the new file's times");
}

}  // namespace archiver
