#pragma once

#include <string>

#include "driver/work_files.h"
#include "platform/dir_lock.h"

// Checks, before the first archive, what would make the whole run fail or
// do harm, and takes the current directory for the run: the drive root must
// be known, so that the archivers are run from it and not looked up in the
// file area, and both archivers must be there to run; the current directory
// must be one where nobody else may rename or remove the run's files (the
// runner's own or root's, and writable by its group or others only with the
// sticky bit); no other run may hold the current directory, whose work
// files every pass rewrites; and each work file there must be absent or a
// private file of the runner (a regular file with one name, the runner's
// own) that holds no archive, which the first pass would overwrite (the
// comment file too, in a run that cleans archive comments). Returns 0 when
// the run may go on, with lock holding the directory until it goes.
// Otherwise it has said why in one line on standard error, changed
// nothing, and returns the exit status for the refused run, 1.
int preflight(platform::dir_lock& lock, const work_files& work);

// Says in one line on standard error why the run is refused ("dizscrub: WHY;
// nothing cleaned") and returns the exit status for it, 1.
int refuse_run(const std::string& why);
