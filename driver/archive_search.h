#pragma once

#include "platform/search.h"

// The search as the archive loop makes it: the entries that match the
// file specification, less the work files, which every pass writes and which
// are never archives to clean. Same results as platform::find_first and
// find_next otherwise. `comments`: the run cleans archive comments, and the
// comment file is a work file too.
int find_first_archive(const char* filespec, platform::ffblk& record, bool comments = false);
int find_next_archive(platform::ffblk& record, bool comments = false);
