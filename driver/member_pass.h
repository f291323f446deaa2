#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clean/member_rules.h"
#include "clean/text_filter.h"
#include "clean/text_rules.h"

// The members' part of a pass, for a run whose word file names members to
// remove or other descriptions to clean: the extractor lists the archive's
// members into the member list (its -l), the entries choose the members to
// delete, and each other description present comes out into its work file
// and is cleaned as the description is.

// The archive's members as the extractor lists them; nothing when it gives
// no list (an extractor that cannot list, or a list not to be trusted),
// and then one line on standard error says that the archive's added files
// are left as they were.
std::optional<std::vector<listed_member>> list_members(const std::string& archive,
                                                       bool say_why = true);

// One other description of an archive: its stored name, its work file, and
// what its clean made of it.
struct other_description {
  std::string name;       // as the word file gives it
  std::string work_name;  // in lower case, in the current directory
  text_outcome outcome;
};

// Takes the other description out into its work file with the extractor's
// -o, cleans it with the rules for descriptions, telling the listener of
// each piece, and when its bytes change writes them over the work file,
// which keeps the date the extractor gave it. A description that cannot be
// taken out, read or written back fails, with one line on standard error.
other_description clean_other_description(const text_rules& rules, const std::string& archive,
                                          const std::string& name, piece_listener* listener);
