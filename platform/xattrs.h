#pragma once

#include <optional>
#include <string>

namespace platform {

// The extended attributes of the old file, access lists among them, set on
// the new one that replaces it. Those in the user and system name spaces
// must come over; security and trusted ones only where the runner may set
// them. Nothing when all that must come over did, else why not ("cannot
// read extended attribute user.x: ..."), errno left as the failed call set it.
std::optional<std::string> carry_xattrs(int old_fd, int new_fd);

// A file made in a directory with a default access list gets that list as
// its own, which can let in a group that the old file kept out: it goes,
// and carry_xattrs gives a file with a list of its own that one back, so
// that the new file has exactly the old one's list, or none. False, with
// errno set, when the list cannot be removed.
bool drop_inherited_access_list(int new_fd);

}  // namespace platform
