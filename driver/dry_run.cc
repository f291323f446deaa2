/*
 * Reports what a run would do to each archive, without putting anything back. end makes the same
 * kind of put-back plan that a batch run carries out, but uses it only for the listing and the
 * totals; finish prints the closing line from those totals.
 */
#include "driver/dry_run.h"

#include "driver/put_back.h"

void dry_run_ending::end(archive_calls& calls, const pass_result& r) {
  const std::string& archive = calls.archive();
  ++tally_.visited;
  if (met_other_format(r)) {
    print_.out(other_format_line(archive, r.other_format));
    return;
  }
  if (r.extractor_failed()) say_not_cleaned_by(calls);
  const put_back_plan plan = plan_put_back(r, rules_.description);
  // Gathers what is listed after the description's own lines: the comment's pieces, the other
  // descriptions that failed, and the members a run would delete.
  std::string comment;
  if (r.comment) {
    if (r.comment->failed) {
      comment = "! the comment could not be cleaned: a run leaves it as it is\n";
    } else {
      comment = dropped_.comment();
      tally_.dropped += r.comment->dropped;
      // Comment pieces go into both totals: 3 from a description and 2 from the comment give 5
      // dropped, 2 of them from comments.
      tally_.comment_dropped += r.comment->dropped;
    }
  }
  for (const other_description& o : r.others) {
    if (o.outcome.failed)
      comment += "! " + printer::path(o.name) + " could not be cleaned: a run leaves it as it is\n";
    else
      tally_.dropped += o.outcome.dropped;
  }
  comment += file_lines(plan.removed);
  const std::string path = printer::path(archive) + "\n";
  std::string listing;
  const std::string description = dropped_.description();
  // An archive whose description did not come out is listed only when there is something else to
  // say about it; otherwise the listing stays empty.
  if (!r.diz_out) {
    if (!comment.empty() || !description.empty()) listing = path + description + comment;
  } else {
    ++tally_.with_diz;
    if (!r.diz.failed) {
      tally_.dropped += r.diz.dropped;
      const bool reshaped = plan.diz_changed && r.diz.dropped == 0;
      listing = path + description + (reshaped ? std::string(reshaped_line) : "") + comment;
    } else {
      // The comment goes back without the description.
      listing = path + "! the description could not be rewritten: a run leaves " +
                (plan.comment ? "the description" : "this archive") + " as it is\n" + comment;
    }
  }
  // The count follows the plan and not the listing, which names an archive with a description even
  // when nothing in it would change.
  if (plan.changes()) ++tally_.would_change;
  print_.out(listing);
  dropped_.clear();
}

void dry_run_ending::finish() {
  const dry_run_tally& t = tally_;
  print_.out(
      count(t.visited, "archive", "archives") + " visited, " + std::to_string(t.with_diz) +
      " with a description, " + std::to_string(t.would_change) + " would change, " +
      count(t.dropped, "piece", "pieces") + " dropped" +
      (rules_.comments ? ", " + std::to_string(t.comment_dropped) + " of them from comments" : "") +
      others_.summary() + words_note(words_) + "\n");
}
