#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clean/rewrite.h"
#include "clean/text_filter.h"
#include "clean/text_rules.h"
#include "driver/archiver.h"
#include "driver/member_pass.h"

// What one pass made of an archive's texts.
struct pass_result {
  // The archive is of another format, known by its signature ("ARJ"): no
  // archiver ran and nothing of it is judged.
  std::string_view other_format;
  // The description came out of this archive; then its rewrite's outcome
  // (failed: it is not to go back). Otherwise the extractor's exit status
  // tells an archive without one from one the extractor failed on.
  bool diz_out = false;
  std::optional<int> extractor_status;
  // A description that changed with no piece dropped had only its shape
  // put right: its line ends, a 1Ah and what followed it.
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
  // The extractor failed on the archive or refused it: the extractor did
  // not run, or gave a status other than success or no such member.
  bool extractor_failed() const {
    return other_format.empty() && !diz_out && extractor_status != no_such_member;
  }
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
  // error still is, unless the ending keeps it.
  virtual bool hush() const { return false; }
  // The archivers' standard error is kept, for the ending to say in one
  // line why an archive could not be cleaned.
  virtual bool keeps_errors() const { return false; }
  // Between the filter pass and the close of the new description.
  virtual void wait() {}
  // The texts of the archive are judged, the description closed and its
  // stamp set again: what the mode does with them. The calls are the
  // archive's, for whatever goes back into it.
  virtual void end(archive_calls& calls, const pass_result& r) = 0;
  // After the last archive.
  virtual void finish() {}
  // The run's exit status once it has visited every archive.
  virtual int status() const { return 0; }
};

// Where the archivers' output goes, as the ending asks: standard output to
// standard error for a quiet ending, nowhere for a hushed one; standard
// error kept for an ending that keeps it.
output_to archiver_stdout_for(const pass_ending& ending);
output_to archiver_stderr_for(const pass_ending& ending);

// One pass over an archive, the steps in their fixed order: the extractor
// leaves the description, its stamp is read, it is copied into the scratch
// file and filtered back (and, where the word file asks for them, the
// archive's members listed and its other descriptions cleaned; and the
// comment taken out and cleaned, where the run cleans comments), the
// ending's wait, the close, the stamp set again, and then the ending. The
// member list and the comment come out in one extractor run where both are
// wanted. An archive of another format (`other_format`, its name) goes to
// the ending as it is.
void run_pass(const run_rules& rules, rewrite_frame& f, archive_calls& calls, pass_ending& ending,
              std::string_view other_format = {});

// The clean: waits for a key after the filter pass and carries out the
// put-back plan (driver/put_back.h). After the last archive, the credits.
class clean_ending : public pass_ending {
 public:
  explicit clean_ending(const run_rules& rules) : rules_(rules) {}
  void wait() override;
  void end(archive_calls& calls, const pass_result& r) override;
  void finish() override;

 private:
  const run_rules& rules_;
};
