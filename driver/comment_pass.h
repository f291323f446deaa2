#pragma once

#include <string>
#include <vector>

#include "clean/text_filter.h"
#include "clean/text_rules.h"

// The archive comment's part of a pass, for a run whose word file asks for
// it: the comment comes out of the archive into the comment file, is
// cleaned as a description is, and goes back only when a piece was left
// out of it, in the same adder run as the description.

// Takes the comment out of the archive with the extractor's -z, cleans it
// with the rules for comments, telling the listener of each piece, and when
// its bytes change writes the new comment over the comment file. A comment
// that loses no piece stays byte for byte. The comment file must be a
// private file of the runner's (a regular file with one name, the runner's
// own, readable and writable by nobody else) and hold no more than a
// comment may. When the comment cannot be taken out, read or written, the
// outcome says it failed, and one line on standard error says that it
// stays as it was.
text_outcome clean_comment_of(const text_rules& rules, const std::string& archive,
                              piece_listener* listener = nullptr);

// Puts back with the adder what the pass changed, in one run at most: the
// description alone as ever (-a ARCHIVE file_id.diz) when the comment did
// not change, the comment alone (-z ARCHIVE comment.$$$) when the
// description is not to go back, and both (-a ARCHIVE file_id.diz -z
// comment.$$$) otherwise. When an adder fails to take the comment, one line
// on standard error says that it stays as it was, and the description goes
// back alone. Says what went back.
//
// The other descriptions that changed (`others`, their work files) and the
// members to delete (`removed`, their stored names) join the same run:
// "-a ARCHIVE [file_id.diz] OTHERS... [-z comment.$$$] [-d REMOVED...]".
// When the adder does not take that run, one line says that the other
// descriptions and the added files stay as they were, and the description
// and the comment go back as above.
struct put_back_outcome {
  bool diz = false;
  bool comment = false;
  bool others_and_removed = false;  // the other descriptions and the deletions
};
put_back_outcome put_back(const std::string& archive, bool diz, bool comment,
                          const std::vector<std::string>& others = {},
                          const std::vector<std::string>& removed = {});
