#pragma once

#include "driver/work_files.h"
#include "platform/search.h"

// The search as the archive loop makes it: the entries that match the
// file specification, less the work files, which every pass writes and which
// are never archives to clean. Same results as platform::find_first and
// find_next otherwise.
int find_first_archive(const char* filespec, platform::ffblk& record, const work_files& work);
int find_next_archive(platform::ffblk& record, const work_files& work);
