/*
 * Gathers the pieces dropped from one archive, prints them as a single listing when that archive's
 * pass ends, and keeps running totals for the closing line. Every piece of an archive must arrive
 * before its end call, which empties the gathered lines so that none shows up under the next
 * archive.
 */
#include "driver/dry_run.h"

void dry_run_ending::piece(text_kind kind, std::string_view piece, bool dropped) {
  if (dropped) dropped_.add(print_, kind, piece);
}

void dry_run_ending::end(const std::string& archive, const pass_result& r) {
  ++tally_.visited;
  std::string comment;
  bool comment_changed = false;  // a run would put back another comment
  if (r.comment) {
    if (r.comment->failed) {
      comment = "! the comment could not be cleaned: a run leaves it as it is\n";
    } else {
      // The gathered comment lines are used only here: after a failure the note stands in their
      // place and neither count grows.
      comment = dropped_.comment;
      comment_changed = r.comment->changed;
      // Comment pieces enter both counts, so 5 from descriptions and 2 from comments end as 7
      // dropped, 2 of them from comments.
      tally_.dropped += r.comment->dropped;
      tally_.comment_dropped += r.comment->dropped;
    }
  }
  // The other descriptions and the added files change the archive whatever
  // becomes of its description.
  bool others_changed = !r.removed.empty();
  for (const other_description& o : r.others) {
    if (o.outcome.failed) {
      comment += "! " + printer::path(o.name) + " could not be cleaned: a run leaves it as it is\n";
    } else {
      tally_.dropped += o.outcome.dropped;
      others_changed = others_changed || o.outcome.changed;
    }
  }
  for (const std::string& name : r.removed) comment += "- file: " + printer::path(name) + "\n";
  const std::string path = printer::path(archive) + "\n";
  std::string listing;
  if (!r.diz_out) {
    if (!comment.empty() || !dropped_.description.empty())
      listing = path + dropped_.description + comment;
  } else {
    ++tally_.with_diz;
    if (!r.diz.failed) {
      tally_.dropped += r.diz.dropped;
      listing = path + dropped_.description + comment;
    } else {
      // The comment goes back without the description.
      listing = path + "! the description could not be rewritten: a run leaves " +
                (comment_changed ? "the description" : "this archive") + " as it is\n" + comment;
    }
  }
  // An archive counts once however much of it changes: a new comment and two deleted members
  // together add 1.
  if (comment_changed || others_changed || (r.diz_out && !r.diz.failed && r.diz.changed))
    ++tally_.would_change;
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
      "\n");
}
