#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace platform {

// The step at which a new file could not be given an old one's attributes.
struct attribute_fault {
  enum step { status, owner, access_list, mode, xattrs, times } at;
  std::string xattr_why;  // for xattrs: which attribute, and how
  int error = 0;          // errno of the failed call, 0 for owner
};

// Gives the new file that replaces the old one what the old one had apart
// from its content: owner (where the runner may) and group, permission
// bits, extended attributes, the access list (the old one's exactly, or
// none, whatever default list the directory hands new files) and times.
// Failing the owner, the group, which may be what shares the file among the
// board's keepers; a file that would keep neither is a fault. The
// set-user-ID and set-group-ID bits go when the owner or the group is not
// kept, since they would give other rights than the old file's owner gave.
std::optional<attribute_fault> carry_attributes(int old_fd, const struct stat& old_st, int new_fd);

}  // namespace platform
