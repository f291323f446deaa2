#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "driver/listing_ending.h"

// `dizscrub --dry-run FILESPEC`: the same archives as a run, the extractor
// and the rewrite as in a run, but no key wait and no adder, so no archive
// changes; the work files are left as a run leaves them.

// What a dry run has seen so far.
struct dry_run_tally {
  std::size_t visited = 0;
  std::size_t with_diz = 0;         // the description came out
  std::size_t would_change = 0;     // a run would put back other bytes
  std::size_t dropped = 0;          // pieces a run would leave out
  std::size_t comment_dropped = 0;  // of them, pieces of archive comments
};

// For each archive with a description, or whose comment a run would
// change, the archive's path and under it every piece that a run would
// leave out, as "- " and the piece, on standard output; the pieces of the
// archive's comment (where comments are cleaned) as "- comment: " and the
// piece. The pieces of the other descriptions that the word file names
// follow the description's, as "- " and the piece; each member that a run
// would delete, as "- file: " and its stored name, after them. The
// extractor's own output goes to standard error meanwhile, so
// that standard output holds the listing alone; what it says there is kept,
// and an archive it could not read gets one line there, naming it and the
// reason. A description that a run would change without dropping a piece
// gets a line saying what changes. A text that cannot be rewritten is said
// under the path with "! ", and a run would leave it as it is. An archive of
// another format is named with its format, and left as it is. After the
// last archive, the line that ends the dry run: archives visited, with a
// description, that would change, and pieces dropped, where comments are
// cleaned how many of those came from comments, the archives of other
// formats, and the words in effect.
class dry_run_ending : public listing_ending {
 public:
  // `words`: the word file in effect, null for the built-in words.
  dry_run_ending(const run_rules& rules, const printer& print, const std::string* words = nullptr)
      : listing_ending(rules, print, words) {}

  bool quiet() const override { return true; }
  void end(archive_calls& calls, const pass_result& r) override;
  void finish() override;

  const dry_run_tally& tally() const { return tally_; }

 private:
  dry_run_tally tally_;
};
