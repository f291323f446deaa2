#pragma once

#include <string>
#include <string_view>

namespace archiver {

// Removes from the directory open on dirfd what a killed rewrite of one
// archive left there: files named as a temp_file with `prefix` is named,
// regular, with one name, the runner's own. A rewrite names its file
// `usual` (the name keyed by the archive's inode, which the archive keeps
// until a rewrite takes its place) whenever that name is free, so only when
// something else stands there is the whole directory read for the random
// names a rewrite then takes; a directory of a thousand archives is not
// read through once for each. The caller holds the archive's lock, so no
// rewrite of that archive is under way meanwhile. What cannot be removed
// stays; the rewrite does not depend on it.
void remove_leftover_rewrites(int dirfd, std::string_view prefix, const std::string& usual);

}  // namespace archiver
