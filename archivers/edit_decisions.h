#pragma once

// The adder's decisions: for each file given, whether the member of its
// name stays, gets the file's data, or is added; which members are
// deleted; whether the comment changes. They read the archive and the
// files and write nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_block.h"
#include "edit_plan.h"
#include "input_files.h"
#include "zip_reader.h"

namespace edit {

// What one run of the adder is given, opened and checked.
struct inputs {
  std::string where;                                  // the archive's name in messages
  std::vector<archiver::input_file> puts;             // files that go in under their own names
  std::optional<std::vector<unsigned char>> comment;  // the archive's new comment
  std::vector<std::string> deletions;                 // names of members to delete
};

// The stored names of the members a plan edits, printable, read again from
// the archive through one window on its central directory, so that the
// names of many members, in the plan's order, cost few reads.
class edit_names {
 public:
  explicit edit_names(const zip::reader& r);
  std::string operator()(const member_edit& e);

 private:
  const zip::reader& r_;
  archiver::byte_block window_;
  std::uint64_t pos_ = 0;  // file position of window_[0]
  std::size_t len_ = 0;
};

// The plan that gives the archive read by `r` what `in` asks for. Every
// member is walked and checked on the way, so that nothing goes into an
// archive the extractor could not read; the time is that of the walk
// whatever the number of names. A deletion takes only members that the
// extractor's member list shows: a link, folder or device of the same name
// stays. Throws, changing nothing, for a
// request that cannot be met: a member that cannot be kept, a deletion that
// would leave the archive holding nothing but its descriptions. The names
// put in are distinct, and none of them is deleted.
plan plan_edits(zip::reader& r, const inputs& in);

}  // namespace edit
