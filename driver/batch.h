#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "driver/pass.h"
#include "driver/printer.h"

// `dizscrub --batch FILESPEC`, the run for cron and scripts, and the listing
// of `dizscrub --text FILESPEC` over loose descriptions: no key wait and no
// credits; the archivers' standard output is not shown, their standard
// error is. For each archive (or loose description) that changed, its path
// and under it every piece dropped, as "- " and the piece ("- comment: "
// for an archive comment's), on standard output; after the last one, the
// summary line: how many were visited, changed and could not be cleaned,
// how many pieces were dropped and, for archives, files removed.
struct batch_tally {
  std::size_t visited = 0;
  std::size_t changed = 0;
  std::size_t dropped = 0;  // pieces, of the texts that changed
  std::size_t removed = 0;  // files taken out of archives
  std::size_t failed = 0;   // could not be cleaned
};

class batch_ending : public pass_ending {
 public:
  // What the run visits: archives, whose texts go back with the adder, or
  // loose descriptions, which the pass itself replaces.
  enum class visits { archives, loose_texts };

  batch_ending(const run_rules& rules, const printer& print, visits what)
      : rules_(rules), print_(print), what_(what) {}

  void piece(text_kind kind, std::string_view piece, bool dropped) override;
  bool hush() const override { return true; }
  void end(const std::string& path, const pass_result& r) override;
  void finish() override;
  // 1 when anything could not be cleaned.
  int status() const override { return tally_.failed > 0 ? 1 : 0; }

  const batch_tally& tally() const { return tally_; }

 private:
  const run_rules& rules_;
  const printer& print_;
  visits what_;
  batch_tally tally_;
  dropped_lines dropped_;  // of the archive the pass is on
};
