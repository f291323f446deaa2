#pragma once

// Checks, before the first archive, what would make the whole run fail or
// do harm: the drive root must be known, so that the archivers are run from
// it and not looked up in the file area, and neither work file in the
// current directory may hold an archive, which the first pass would
// overwrite (nor the comment file, in a run that cleans comments). Returns 0 when the run may go
// on. Otherwise it has said why in one line on standard error, changed nothing, and returns the
// exit status for the refused run, 1.
int preflight(bool comments = false);
