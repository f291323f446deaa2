#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "clean/piece.h"
#include "clean/rewrite.h"

// The archive comment's part of a pass, for a run whose word file asks for
// it: the comment comes out of the archive into the comment file, is
// cleaned as a description is, and goes back only when a piece was left
// out of it, in the same adder run as the description.

// What the pass did with the archive's comment.
struct comment_outcome {
  bool changed = false;  // a piece was left out: the new comment stands in the comment file
  bool failed = false;   // it could not be taken out, read or written: it stays as it was
  std::size_t dropped = 0;
};

// Takes the comment out of the archive with the extractor's -z, cleans it
// with the frame's tag test, telling `dropped` of each piece it leaves out,
// and when one was left out writes the new comment over the comment file.
// The comment file must be a private file of the runner's (a regular file
// with one name, the runner's own, readable and writable by nobody else)
// and hold no more than a comment may. When the comment cannot be taken
// out, read or written, one line on standard error says that it stays as
// it was.
comment_outcome clean_comment_of(const rewrite_frame& f, const std::string& archive,
                                 const std::function<void(const str80&)>& dropped = nullptr);

// Puts back with the adder what the pass changed, in one run at most: the
// description alone as ever (-a ARCHIVE file_id.diz) when the comment did
// not change, the comment alone (-z ARCHIVE comment.$$$) when the
// description is not to go back, and both (-a ARCHIVE file_id.diz -z
// comment.$$$) otherwise. When an adder fails to take the comment, one line
// on standard error says that it stays as it was, and the description goes
// back alone.
void put_back(const std::string& archive, bool diz, const comment_outcome& comment);
