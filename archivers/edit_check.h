#pragma once

// The check of a rewritten archive before it takes the old one's place: it
// is read back as the next run will read it, and its parts must lie where
// the writer says it put them, every member must check out, and the new
// data must be where it was written. Bytes carried over can read otherwise
// once the records around them moved (a stray end-record signature in a
// comment, say); such an archive is not put in place.

#include <string>

#include "edit_plan.h"
#include "zip_reader.h"

namespace edit {

// Throws unless the archive open on `fd` reads back as `w` says, with the
// base of its offsets and its ZIP64 records as in `old`, and with the
// comment that `p` gives it. `where` names it in messages.
void check_written(int fd, const written& w, const zip::layout& old, const plan& p,
                   const std::string& where);

}  // namespace edit
