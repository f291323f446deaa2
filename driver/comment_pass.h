#pragma once

#include <string>

#include "clean/text_filter.h"
#include "clean/text_rules.h"
#include "driver/archiver.h"
#include "driver/work_text.h"

// The archive comment's part of a pass, for a run whose word file asks for
// it: the comment comes out of the archive into the comment file (the
// extractor's -z), is cleaned as a description is, and goes back only when
// a piece was left out of it, in the same adder run as the description
// (driver/put_back.h). What follows a 1Ah in a comment is kept after the
// cleaned text, and a comment that loses no piece stays byte for byte. The
// comment file must be a private file of the runner's (a regular file with
// one name, the runner's own, readable and writable by nobody else) and
// hold no more than a comment may.
work_text comment_work_text();

// The extractor's arguments that take the comment out.
std::vector<std::string> comment_out_args(const std::string& archive);

// Takes the comment out and cleans it (driver/work_text.h).
text_outcome clean_comment_of(const text_rules& rules, archive_calls& calls,
                              piece_listener* listener = nullptr, bool say_why = true);
