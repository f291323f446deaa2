#pragma once

#include <optional>
#include <string>

#include "platform/archive_marks.h"

// The work files are the description and the scratch file that stand in the
// current directory under their fixed names (clean/rewrite.h), and in a run
// that cleans archive comments the comment file too (clean/comment_clean.h). Every pass
// writes them, so they are never archives to be cleaned themselves, and the
// run must not start while either of them holds something it would destroy
// or is not the runner's own.

// True when path is one of the work files: the same file as one that stands
// under a work name in the current directory, whatever name it is found by
// ("./temp.$$$", a path through another directory, another case on a file
// system that ignores case, a second hard link).
bool is_work_file(const std::string& path, bool comments = false);

// The archive test the archivers share (platform/archive_marks.h).
using platform::archive_head;
using platform::archive_tail;
using platform::looks_like_archive;

// The name of the first work file in the current directory that holds an
// archive, or null when neither does.
const char* work_file_holding_archive(bool comments = false);

// What keeps the first work file in the current directory from being used:
// it is a symbolic link or anything but a regular file, has a second name (a
// hard link), or belongs to another user than the one the run is for. Said
// as the end of a sentence that begins with the file's name ("is a symbolic
// link"). Nothing when each is absent or a private file of the runner.
struct work_file_fault {
  const char* name;
  std::string why;
};
std::optional<work_file_fault> work_file_breaking_rule(bool comments = false);
