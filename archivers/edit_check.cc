/*
 * Opens the new archive with a fresh reader and compares the directory and end records with the
 * writer's figures, then the comment, then the members in one walk. The first mismatch throws, and
 * a normal return is the only sign of success.
 */
#include "edit_check.h"

#include <algorithm>

#include "failure.h"
#include "zip_comment.h"

namespace edit {

using archiver::failure;

void check_written(int fd, const written& w, const zip::layout& old, const plan& p,
                   const std::string& where) {
  const std::string refused = where + ": the rewritten archive would not read back as written";
  try {
    zip::reader again(fd, w.file_size, where);
    const zip::layout& l = again.where();
    if (l.base != old.base || l.cd_pos != w.cd_pos || l.cd_size != w.cd_size ||
        l.end_pos != w.end_pos || l.has_zip64 != old.has_zip64 ||
        (l.has_zip64 && (l.end64_pos != w.end64_pos || l.locator_offset != w.locator_offset)))
      throw failure(refused + ", not changed");
    if (p.comment && zip::read_comment(again) != *p.comment)
      throw failure(refused + ", not changed");
    // New data must also carry no data descriptor.
    auto as_written = [](const zip::member& m, const written::new_data& d) {
      return m.local_pos == d.local_pos && m.crc == d.data.crc && m.usize == d.data.usize &&
             m.csize == d.data.csize && m.descriptor_len == 0;
    };
    std::uint64_t count = 0;
    zip::member m;
    while (again.next(m)) {
      ++count;
      for (const auto* list : {&w.replaced, &w.added})
        for (const written::new_data& d : *list)
          if (d.index == m.index && !as_written(m, d)) throw failure(refused + ", not changed");
    }
    // Catches members lost or gained, which the comparison by index would miss.
    if (count != w.count) throw failure(refused + ", not changed");
  } catch (const failure& e) {
    const std::string why = e.what();
    // Mismatches found above already start with `refused` and pass unchanged; a failure from the
    // reader gets that prefix, with its own words in brackets.
    throw failure(why.starts_with(refused) ? why : refused + " (" + why + "), not changed");
  }
}

}  // namespace edit
