#pragma once

#include <functional>
#include <string>

#include "platform/fd.h"

// The tree run: the file specification's own directory first, then each
// directory below it, depth first, the names of each directory's
// subdirectories in byte order. Names beginning with '.' are passed over, and
// so is a directory on another file system than the top one's. A symbolic
// link to a directory is followed only as platform/dir_open.h allows; one
// that is not is said in one line and its directory skipped, and so is a
// directory that cannot be read. A directory reached a second time (through
// a link) is not visited again.
//
// `visit` gets each directory as a file specification's directory part (""
// or ending in '/'), and for each below the top the directory the walk
// opened and checked, for the search to read (the top's is opened by the
// search itself, with its own refusals); it returns false to end the walk.
// Returns false when the walk was ended so, or when a directory below the
// top was skipped as unreadable or refused.
using area_visit = std::function<bool(const std::string& dir, platform::unique_fd opened)>;
bool walk_area(const std::string& top, const area_visit& visit);
