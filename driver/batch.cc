/*
 * Turns the result of each pass into a put-back, a listing and the run's totals. piece() gathers
 * dropped pieces while a pass runs, end() uses and clears them once for each archive or loose
 * text, and finish() prints the sums. For archives the listing waits for the adder, so it appears
 * only when some change went back.
 */
#include "driver/batch.h"

#include "driver/archiver.h"
#include "driver/comment_pass.h"
#include "driver/member_pass.h"

namespace {

// Whether an archive whose description did not come out could not be
// cleaned: the extractor did not run, failed or refused it, rather than
// finding no description in it.
bool extractor_failed(const pass_result& r) {
  // An extractor that never ran has an empty status, which differs from no_such_member and so
  // counts as a failure. So does status 0 when no description came out.
  return !r.diz_out && r.extractor_status != no_such_member;
}

}  // namespace

void batch_ending::piece(text_kind kind, std::string_view piece, bool dropped) {
  if (dropped) dropped_.add(print_, kind, piece);
}

void batch_ending::end(const std::string& path, const pass_result& r) {
  ++tally_.visited;
  bool failed = r.diz_out && r.diz.failed;
  put_back_outcome back;
  std::size_t others_dropped = 0;
  if (what_ == visits::loose_texts) {
    back.diz = !failed && r.diz.changed;
  } else {
    failed = failed || extractor_failed(r) || (r.comment && r.comment->failed);
    if (r.diz_out && r.diz.failed && !r.diz_looked_like_archive)
      say_left_as_it_was(path, "the description", "it could not be rewritten");
    if (r.diz_looked_like_archive)
      say_left_as_it_was(path, "the description", "cleaned, it would look like an archive");
    // Unless the untouched setting is on, a description that was rewritten without a change goes
    // back too.
    const bool diz =
        r.diz_out && !r.diz.failed && (r.diz.changed || !rules_.description.untouched());
    const bool comment = r.comment && r.comment->changed;
    std::vector<std::string> others;
    for (const other_description& o : r.others) {
      // A failed description marks the whole archive as failed but does not hold back the others
      // that changed.
      failed = failed || o.outcome.failed;
      if (o.outcome.failed || !o.outcome.changed) continue;
      others.push_back(o.work_name);
      others_dropped += o.outcome.dropped;
    }
    const bool rest = !others.empty() || !r.removed.empty();
    {
      // The block ends the life of out right after the adder's run, before the listing is printed.
      const archiver_output out(*this);
      back = put_back(path, diz, comment, others, r.removed);
    }
    // The adder said why on standard error.
    failed =
        failed || back.diz != diz || back.comment != comment || back.others_and_removed != rest;
    // Must follow the comparison above: a description put back without a change is a success
    // there, but must not make the archive count as changed.
    back.diz = back.diz && r.diz.changed;
  }
  if (failed) ++tally_.failed;
  if (back.diz || back.comment || back.others_and_removed) {
    ++tally_.changed;
    // The pieces of the other descriptions are heard among the
    // description's.
    std::string listing = printer::path(path) + "\n";
    if (back.diz || back.others_and_removed) listing += dropped_.description;
    if (back.diz) tally_.dropped += r.diz.dropped;
    if (back.comment) {
      listing += dropped_.comment;
      tally_.dropped += r.comment->dropped;
    }
    if (back.others_and_removed) {
      tally_.dropped += others_dropped;
      tally_.removed += r.removed.size();
      for (const std::string& name : r.removed) listing += "- file: " + printer::path(name) + "\n";
    }
    print_.out(listing);
  }
  // Also done when nothing was listed, or these pieces would turn up under the next archive.
  dropped_.clear();
}

void batch_ending::finish() {
  const batch_tally& t = tally_;
  const bool archives = what_ == visits::archives;
  print_.out((archives ? count(t.visited, "archive", "archives")
                       : count(t.visited, "description", "descriptions")) +
             " visited, " + std::to_string(t.changed) + " changed, " +
             count(t.dropped, "piece", "pieces") + " dropped, " +
             (archives ? count(t.removed, "file", "files") + " removed, " : "") +
             std::to_string(t.failed) + " could not be cleaned\n");
}
