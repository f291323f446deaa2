#pragma once

// What a file is apart from its content, carried from an old file to the
// new one that replaces it.

#include <sys/stat.h>

namespace archiver {

// Gives the new file what the old one had apart from its content: owner
// (where the runner may) and group, permission bits, extended attributes
// and access lists, and times. The new file's access list is the old one's
// exactly, and it has none when the old one had none, whatever default
// list its directory hands new files. Throws when the group can't be kept; the
// set-user-ID and set-group-ID bits are cleared when the owner or the group
// is not kept.
void carry_attributes(int old_fd, const struct stat& old_st, int new_fd);

}  // namespace archiver
