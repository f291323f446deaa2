#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "clean/rewrite.h"
#include "clean/text_filter.h"
#include "clean/text_rules.h"
#include "driver/member_pass.h"

// What one pass made of an archive's texts.
struct pass_result {
  // The description came out of this archive; then its rewrite's outcome
  // (failed: it is not to go back). Otherwise the extractor's exit status
  // tells an archive without one from one the extractor failed on.
  bool diz_out = false;
  std::optional<int> extractor_status;
  text_outcome diz;
  // The comment's clean, in a run that cleans comments.
  std::optional<text_outcome> comment;
  // The rewrite would have left an archive in a work file, and both were
  // emptied: the description is left as it was.
  bool diz_looked_like_archive = false;
  // The other descriptions that the archive holds, in the word file's order.
  std::vector<other_description> others;
  // The stored names of the members that boards added, to be deleted.
  std::vector<std::string> removed;
};

// What the run does with each archive beyond reading and judging its texts:
// the ending of the pass, which depends on the mode of the run (the clean
// itself, the dry run, and whatever else reads an area's texts). It hears
// of every piece as the rules judged it, and of the archive's members where
// they are listed.
class pass_ending : public piece_listener, public member_listener {
 public:
  void piece(text_kind, std::string_view, bool) override {}
  // The archivers' own output goes to standard error, so that standard
  // output holds only what the ending prints.
  virtual bool quiet() const { return false; }
  // The archivers' standard output is not shown at all; their standard
  // error still is.
  virtual bool hush() const { return false; }
  // Between the filter pass and the close of the new description.
  virtual void wait() {}
  // The texts of the archive are judged, the description closed and its
  // stamp set again: what the mode does with them.
  virtual void end(const std::string& archive, const pass_result& r) = 0;
  // After the last archive.
  virtual void finish() {}
  // The run's exit status once it has visited every archive.
  virtual int status() const { return 0; }
};

// The archivers' standard output, while it lives, as the ending asks:
// standard error for a quiet ending, nowhere for a hushed one.
class archiver_output {
 public:
  explicit archiver_output(const pass_ending& ending);
  ~archiver_output();
  archiver_output(const archiver_output&) = delete;
  archiver_output& operator=(const archiver_output&) = delete;

 private:
  int saved_ = -1;
};

// One pass over an archive, the steps in their fixed order: the extractor
// leaves the description, its stamp is read, it is copied into the scratch
// file and filtered back (and, where the word file asks for them, the
// archive's members listed and its other descriptions cleaned; and the
// comment taken out and cleaned, where the run cleans comments), the
// ending's wait, the close, the stamp set again, and then the ending.
void run_pass(const run_rules& rules, rewrite_frame& f, const std::string& archive,
              pass_ending& ending);

// The clean: waits for a key after the filter pass and puts back with the
// adder what the pass changed. The description goes back when it came out
// of this archive and its rewrite succeeded (and, where untouched texts
// keep their bytes, only when it changed); otherwise the archive is left
// as it was. The other descriptions and the comment go back when they
// changed, and the added files are deleted, all in the same adder run.
// After the last archive, the credits.
class clean_ending : public pass_ending {
 public:
  explicit clean_ending(const run_rules& rules) : rules_(rules) {}
  void wait() override;
  void end(const std::string& archive, const pass_result& r) override;
  void finish() override;

 private:
  const run_rules& rules_;
};
