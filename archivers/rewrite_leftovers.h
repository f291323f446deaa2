#pragma once

#include <string_view>

namespace archiver {

// Removes from the directory open on dirfd what a killed rewrite of one
// archive left there: files named as a temp_file with `prefix` is named,
// regular, with one name, the runner's own. The caller holds the archive's
// lock, so no rewrite of that archive is under way meanwhile. What cannot
// be removed stays; the rewrite does not depend on it.
void remove_leftover_rewrites(int dirfd, std::string_view prefix);

}  // namespace archiver
