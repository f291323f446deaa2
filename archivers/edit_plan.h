#pragma once

// One edit plan for an archive: what becomes of each member that changes
// (new data, or dropped), the members added, and the comment. The adder's
// decisions make it and write nothing; one writer applies any plan.

#include <time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zip_pack.h"

namespace edit {

// The words of a member's new date and time, and the time they stand for.
struct dating {
  std::uint16_t date = 0, time = 0;
  bool changed = false;  // the file is dated otherwise than the stored words say
  timespec mtime{};      // the file's last-write time
};

// A member that changes, where it lies in the archive.
struct member_edit {
  enum kind { replace, drop };
  kind what = replace;
  std::uint64_t index = 0;  // in the central directory
  std::uint64_t local_pos = 0, local_len = 0, span_end = 0;
  // Where its stored name lies in the archive (inside its central record),
  // for the report: a plan of many members holds no names, whatever their
  // length.
  std::uint64_t name_pos = 0;
  std::uint16_t name_len = 0;

  // A replaced member's new data: the file, its date, and its method,
  // which differs from the stored one (with the version needed and flags
  // that go with it) when `renewed`.
  int fd = -1;
  dating when;
  std::uint16_t method = 0;
  bool renewed = false;
};

// A member added behind the others.
struct member_addition {
  std::string name;  // as stored: the name given
  int fd = -1;
  dating when;
};

struct plan {
  std::vector<member_edit> members;  // in file order, none overlapping another member
  std::vector<member_addition> added;
  std::optional<std::vector<unsigned char>> comment;  // the new one, when it changes
  // What the run leaves as it is, for the report: "unchanged NAME in A".
  std::vector<std::string> kept;

  bool changes_anything() const { return !members.empty() || !added.empty() || comment; }
};

// What the writer wrote: where the new archive's parts lie and what the
// new data came to, for the check that reads the archive back and for the
// report.
struct written {
  std::uint64_t file_size = 0;
  std::uint64_t cd_pos = 0, cd_size = 0, count = 0, end_pos = 0;
  std::uint64_t end64_pos = 0, locator_offset = 0;  // when the archive has ZIP64 records
  // A member with new data: its place in the new central directory, where
  // its local header now lies, and its data as packed.
  struct new_data {
    std::uint64_t index = 0, local_pos = 0;
    zip::packed data;
  };
  std::vector<new_data> replaced;  // as plan.members, for those replaced
  std::vector<new_data> added;     // as plan.added
};

}  // namespace edit
