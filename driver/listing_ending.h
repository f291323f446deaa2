#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "driver/area_notes.h"
#include "driver/pass.h"
#include "driver/printer.h"

// What the endings that list what they find share (the dry run, the batch
// run and the run over loose descriptions): the rules, the printer and the
// word file in effect, the dropped pieces of the archive the pass is on, the
// archives of other formats met, and the archivers' standard error kept for
// the one line of an archive that could not be cleaned.
class listing_ending : public pass_ending {
 public:
  void piece(text_kind kind, std::string_view piece, bool dropped) override {
    if (dropped) dropped_.add(print_, kind, piece);
  }
  bool keeps_errors() const override { return true; }

 protected:
  // `words`: the word file in effect, null for the built-in words.
  listing_ending(const run_rules& rules, const printer& print, const std::string* words)
      : rules_(rules), print_(print), words_(words) {}

  // An archive of another format is counted, and nothing of it is listed;
  // false for a ZIP archive.
  bool met_other_format(const pass_result& r) {
    if (r.other_format.empty()) return false;
    others_.add(r.other_format);
    dropped_.clear();
    return true;
  }

  // The one line of an archive that could not be cleaned, with the reason
  // the archivers gave among the kept errors.
  static void say_not_cleaned_by(archive_calls& calls) {
    say_not_cleaned(calls.archive(), failure_reason(calls.archive(), calls.errors()));
  }

  // The "- file: NAME" line of each member a run deletes.
  static std::string file_lines(const std::vector<std::string>& removed) {
    std::string lines;
    for (const std::string& name : removed) lines += "- file: " + printer::path(name) + "\n";
    return lines;
  }

  const run_rules& rules_;
  const printer& print_;
  const std::string* words_;
  other_formats others_;
  dropped_lines dropped_;  // of the archive the pass is on
};

// The line under an archive's path for a description that goes back changed
// with no piece dropped: its line ends, or a 1Ah and what followed it.
inline constexpr std::string_view reshaped_line =
    "- no piece dropped: the description's line ends become CR LF and nothing from a 1Ah on "
    "stays\n";
