#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "driver/listing_ending.h"

// `dizscrub --batch FILESPEC`, the run for cron and scripts, and the listing
// of `dizscrub --text FILESPEC` over loose descriptions: no key wait and no
// credits; the archivers' standard output is not shown, and what they say
// on standard error is kept: an archive they could not clean gets one line
// there, naming it and the reason. An archive without a description is not
// mentioned. For each archive (or loose description) that changed, its path
// and under it every piece dropped, as "- " and the piece ("- comment: "
// for an archive comment's), each member deleted as "- file: " and its
// name, and a line for a change that dropped no piece; after the last one,
// the summary line: how many were visited, changed and could not be
// cleaned, how many pieces were dropped and, for archives, files removed and
// archives of other formats left as they are, and the words in effect. A
// batch run over archives in which nothing changed and nothing failed
// prints nothing at all, so that cron sends no mail.
struct batch_tally {
  std::size_t visited = 0;
  std::size_t changed = 0;
  std::size_t dropped = 0;  // pieces, of the texts that changed
  std::size_t removed = 0;  // files taken out of archives
  std::size_t failed = 0;   // could not be cleaned
};

class batch_ending : public listing_ending {
 public:
  // What the run visits: archives, whose texts go back with the adder, or
  // loose descriptions, which the pass itself replaces.
  enum class visits { archives, loose_texts };

  // `words`: the word file in effect, null for the built-in words.
  batch_ending(const run_rules& rules, const printer& print, visits what,
               const std::string* words = nullptr)
      : listing_ending(rules, print, words), what_(what) {}

  bool hush() const override { return true; }
  void end(archive_calls& calls, const pass_result& r) override;
  void finish() override;
  // 1 when anything could not be cleaned.
  int status() const override { return tally_.failed > 0 ? 1 : 0; }

  const batch_tally& tally() const { return tally_; }

 private:
  visits what_;
  batch_tally tally_;
};
