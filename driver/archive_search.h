#pragma once

#include "driver/work_files.h"
#include "platform/search.h"

// The search as the archive loop makes it: the entries that match the
// file specification, less the work files, which every pass writes and which
// are never archives to clean. Same results as platform::find_first and
// find_next otherwise.

// How the search began.
enum class search_start {
  opened,      // the directory is open for the run
  unreadable,  // it does not exist or cannot be read, said in one line
  refused,     // a symbolic link on its path is not followed: the run is
               // refused, in one line
};

// Opens the file specification's directory once, for the whole run, with
// the symbolic links on its path held to the rule of platform/dir_open.h,
// and finds the first archive in it: `done` is 0 when one was found, as
// find_first gives it.
search_start find_first_archive(const char* filespec, platform::ffblk& record, int& done,
                                const work_files& work);
int find_next_archive(platform::ffblk& record, const work_files& work);

// The same search in a directory already opened under that rule, `dir` its
// path as the file specification gives it ("" or ending in '/').
search_start find_first_archive_in(platform::unique_fd opened, const std::string& dir,
                                   const std::string& pattern, platform::ffblk& record, int& done,
                                   const work_files& work);
