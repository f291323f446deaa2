#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "clean/rewrite.h"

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

// One archive: when its description comes out, prints the archive's path
// and under it every piece that a run would leave out, as "- " and the
// piece, on standard output. The extractor's own messages go to standard
// error meanwhile, so that standard output holds the listing alone. A
// rewrite that fails is said under the path with "! ", and a run would
// leave that archive as it is. When the frame says comments are cleaned,
// the pieces a run would leave out of the archive's comment follow, as
// "- comment: " and the piece, under the path of an archive without a
// description too; a comment that cannot be cleaned is said with "! ".
void preview_archive(rewrite_frame& f, const std::string& archive, dry_run_tally& tally);

// The line that ends a dry run, on standard output: archives visited, with
// a description, that would change, and pieces dropped, and where comments
// are cleaned how many of those came from comments.
void print_dry_run_summary(const dry_run_tally& tally, bool comments = false);

// A piece or a path as the listing shows it, on one line (a piece's line
// feed at its end is left off) and escaped as everything the tool prints
// from an archive is (platform/printable.h).
std::string listing_text(std::string_view bytes);
