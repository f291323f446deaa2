/*
 * Finishes each archive or loose description of a batch run: sees to the put-back, prints what was
 * dropped and adds to the totals. For archives, end makes a plan from the pass result, has it
 * carried out and compares it with what went back; for loose texts it takes the pass result as it
 * stands. finish prints the totals after the last call of end, and the exit status comes from the
 * same tally.
 */
#include "driver/batch.h"

#include "driver/put_back.h"

void batch_ending::end(archive_calls& calls, const pass_result& r) {
  const std::string& path = calls.archive();
  ++tally_.visited;
  if (met_other_format(r)) return;
  bool failed = r.diz_out && r.diz.failed;
  put_back_outcome back;
  put_back_plan plan;
  if (what_ == visits::loose_texts) {
    back.diz = !failed && r.diz.changed;
    plan.diz = plan.diz_changed = back.diz;
  } else {
    failed = failed || r.extractor_failed() || (r.comment && r.comment->failed);
    if (r.diz_out && r.diz.failed && !r.diz_looked_like_archive)
      say_left_as_it_was(path, "the description", "it could not be rewritten");
    if (r.diz_looked_like_archive)
      say_left_as_it_was(path, "the description", "cleaned, it would look like an archive");
    for (const other_description& o : r.others) failed = failed || o.outcome.failed;
    // A text that failed does not hold back the rest: the plan is made and carried out even when
    // failed is already set.
    plan = plan_put_back(r, rules_.description);
    if (!plan.empty()) back = put_back(calls, plan);
    // The archivers said why among the kept errors; a text that could not
    // be rewritten has had its own line.
    const bool refused = r.extractor_failed() || back.diz != plan.diz ||
                         back.comment != plan.comment ||
                         back.others_and_removed != plan.others_or_removed();
    if (refused) say_not_cleaned_by(calls);
    failed = failed || refused;
    // Narrowed only after the comparison above. A description put back with its text unchanged is
    // not listed as a change, but cleared any earlier it would differ from plan.diz and count as a
    // refusal.
    back.diz = back.diz && r.diz.changed;
  }
  if (failed) ++tally_.failed;
  // One archive can count as both failed and changed, as when its comment fails but its
  // description goes back.
  if (back.diz || back.comment || back.others_and_removed) {
    ++tally_.changed;
    // The pieces of the other descriptions are heard among the
    // description's.
    std::string listing = printer::path(path) + "\n";
    if (back.diz || back.others_and_removed) listing += dropped_.description();
    if (back.diz && r.diz.dropped == 0) listing += reshaped_line;
    if (back.diz) tally_.dropped += r.diz.dropped;
    if (back.comment) {
      listing += dropped_.comment();
      tally_.dropped += r.comment->dropped;
    }
    if (back.others_and_removed) {
      for (const other_description& o : r.others) {
        if (o.outcome.failed || !o.outcome.changed) continue;
        tally_.dropped += o.outcome.dropped;
        if (o.outcome.dropped == 0)
          listing += "- no piece dropped from " + printer::path(o.name) +
                     ": its line ends or what followed a 1Ah changed\n";
      }
      tally_.removed += r.removed.size();
      listing += file_lines(r.removed);
    }
    print_.out(listing);
  }
  // The pieces gathered belong to this archive alone; kept, they would show up again in the next
  // one's listing.
  dropped_.clear();
}

void batch_ending::finish() {
  const batch_tally& t = tally_;
  // Archives of other formats do not break the silence: a run that met ten of them and changed
  // nothing ends without a summary. A run over loose texts prints its summary in any case.
  const bool archives = what_ == visits::archives;
  // A quiet night: cron mails nothing.
  if (archives && t.changed == 0 && t.failed == 0) return;
  print_.out((archives ? count(t.visited, "archive", "archives")
                       : count(t.visited, "description", "descriptions")) +
             " visited, " + std::to_string(t.changed) + " changed, " +
             count(t.dropped, "piece", "pieces") + " dropped, " +
             (archives ? count(t.removed, "file", "files") + " removed, " : "") +
             std::to_string(t.failed) + " could not be cleaned" + others_.summary() +
             words_note(words_) + "\n");
}
