#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "clean/piece.h"
#include "clean/tag_set.h"

// The archive comment, when a run cleans it too, goes out of the archive
// into this work file in the current directory and back in from it, beside
// the description and the scratch file.
inline constexpr const char comment_name[] = "comment.$$$";

// The longest comment an archive can hold.
inline constexpr std::size_t max_comment = 65535;

// A comment after its clean: the bytes it is to hold, and how many pieces
// were left out of it.
struct cleaned_comment {
  std::string bytes;
  std::size_t dropped = 0;
};

// Cleans an archive comment as a description is cleaned: its text is read
// in the same pieces (carriage returns left out, cut after each line feed
// and every 79 bytes), every piece that is a tag is left out and told to
// `dropped` when it is set, and the rest is written with each line feed as
// CR LF. A comment from which no piece is left out is given back as it
// was, byte for byte.
//
// A description's text ends at a 1Ah; a comment's length is stored in the
// archive, and what follows a 1Ah in one (the record of an ANSI drawing's
// details, say) is no text to be read in lines. So the text ends there for
// the clean, and the 1Ah and everything after it are kept as they are,
// after the cleaned text: nothing of the comment is lost.
cleaned_comment clean_comment(std::string_view comment, const tag_set& tags,
                              const std::function<void(const str80&)>& dropped = nullptr);
