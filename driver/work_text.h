#pragma once

#include <cstddef>
#include <string>

#include "clean/text_filter.h"
#include "clean/text_rules.h"

// The step that the archive comment and the other descriptions share once
// the extractor has left one in its work file: the file is read whole, the
// text cleaned, telling the listener of each piece, and when its bytes
// change written back over the work file, which must still pass the
// extractor's test for its kind of text (a text that would look like an
// archive empties the file rather than leave one that would stop the next
// run). The description itself streams through the rewrite's frame, and
// loose descriptions are replaced in place, so neither takes this step.
struct work_text {
  const char* work_name;  // in the current directory
  std::string shown;      // the text in the line that says it is left as it was
  std::size_t limit;      // the longest the text may be
  const char* too_long;   // "is longer than a comment may be"
  const char* new_text;   // "the new comment", in a refusal to write it
  bool keep_after_eof;    // what follows a 1Ah stays after the cleaned text
  bool untouched;         // a text that loses no piece keeps its bytes
  bool keeps_date;        // the work file keeps the date the extractor gave it
};

// `taken_out`: the extractor left the text in its work file. When it did
// not, or when the text cannot be read or written back, the outcome says it
// failed, and, when `say_why`, one line on standard error says that it is
// left as it was.
text_outcome clean_work_text(const work_text& w, bool taken_out, const text_rules& rules,
                             const std::string& archive, piece_listener* listener,
                             bool say_why = true);
