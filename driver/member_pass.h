#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clean/member_rules.h"
#include "clean/text_filter.h"
#include "clean/text_rules.h"
#include "driver/archiver.h"

// The members' part of a pass, for a run whose word file names members to
// remove or other descriptions to clean: the extractor lists the archive's
// members into the member list (its -l), the entries choose the members to
// delete, and each other description present comes out into its work file
// and is cleaned as the description is.

// Whoever else hears of an archive's members as the list is read: each
// member that is no description, then the end of the list, or word that
// it was no list after all (what was heard of it is then to be forgotten).
class member_listener {
 public:
  virtual ~member_listener() = default;
  // Whether the archive's members are to be listed for this listener even
  // where the word file asks for no list.
  virtual bool wants_members() const { return false; }
  virtual void member(const listed_member&) {}
  virtual void members_void() {}
};

// What a pass keeps of the archive's member list: the stored names to
// delete (removal_choice), and which of the word file's other descriptions
// the archive holds.
struct member_scan {
  std::vector<std::string> removed;
  std::vector<bool> holds;  // for each of member_rules::descriptions
};

// The archive's members as the extractor lists them, read a line at a time,
// so that an archive of many members costs no more memory than what is
// kept; nothing when it gives no list (an extractor that cannot list, or a
// list not to be trusted), and then, when `say_why`, one line on standard
// error says that the files added to the archive are left as they were.
std::optional<member_scan> list_members(archive_calls& calls, const member_rules& rules,
                                        member_listener* listener, bool say_why = true);

// The extractor's arguments that list the members.
std::vector<std::string> list_out_args(const std::string& archive);

// The same from a list the extractor was asked for (`listed`: it left one).
std::optional<member_scan> read_member_list(bool listed, const std::string& archive,
                                            const member_rules& rules, member_listener* listener,
                                            bool say_why);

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
// which keeps the date the extractor gave it (driver/work_text.h).
other_description clean_other_description(const text_rules& rules, archive_calls& calls,
                                          const std::string& name, piece_listener* listener,
                                          bool say_why = true);
