#include "driver/dry_run.h"

namespace {

std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void dry_run_ending::piece(text_kind kind, std::string_view piece, bool dropped) {
  if (!dropped) return;
  if (kind == text_kind::description)
    diz_lines_ += "- " + print_.text(piece) + "\n";
  else
    comment_lines_ += "- comment: " + print_.text(piece) + "\n";
}

void dry_run_ending::end(const std::string& archive, const pass_result& r) {
  ++tally_.visited;
  std::string comment;
  bool comment_changed = false;  // a run would put back another comment
  if (r.comment) {
    if (r.comment->failed) {
      comment = "! the comment could not be cleaned: a run leaves it as it is\n";
    } else {
      comment = comment_lines_;
      comment_changed = r.comment->changed;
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
    if (!comment.empty() || !diz_lines_.empty()) listing = path + diz_lines_ + comment;
  } else {
    ++tally_.with_diz;
    if (!r.diz.failed) {
      tally_.dropped += r.diz.dropped;
      listing = path + diz_lines_ + comment;
    } else {
      // The comment goes back without the description.
      listing = path + "! the description could not be rewritten: a run leaves " +
                (comment_changed ? "the description" : "this archive") + " as it is\n" + comment;
    }
  }
  if (comment_changed || others_changed || (r.diz_out && !r.diz.failed && r.diz.changed))
    ++tally_.would_change;
  print_.out(listing);
  diz_lines_.clear();
  comment_lines_.clear();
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
