/*
 * Cleans one extracted text in its work file. A step that fails leaves its reason in why and falls
 * through to the shared failure end, while a text that needs no change or is fully written back
 * returns early.
 */
#include "driver/work_text.h"

#include "clean/rewrite.h"
#include "driver/printer.h"
#include "driver/private_file.h"
#include "platform/archive_marks.h"
#include "platform/file_stamp.h"

text_outcome clean_work_text(const work_text& w, bool taken_out, const text_rules& rules,
                             const std::string& archive, piece_listener* listener, bool say_why) {
  text_outcome out;
  std::string text, why;
  platform::file_stamp stamp;
  if (!taken_out) {
    why = "the extractor did not take it out";
  } else if (w.keeps_date && !platform::get_file_stamp(w.work_name, stamp, work_rule)) {
    why = std::string(w.work_name) + " cannot be examined";
  } else if (read_private_file(w.work_name, w.limit, w.too_long, text, why)) {
    cleaned_text c = clean_text(text, rules, w.keep_after_eof, w.untouched, listener);
    out = c.outcome;
    if (!out.changed) return out;
    if (platform::looks_like_archive(c.bytes)) {
      why = "cleaned, it would look like an archive";
      // A failure to empty the file goes here, so that why keeps the first reason.
      std::string unused;
      write_private_file(w.work_name, "the emptied text", "", unused);
    } else if (write_private_file(w.work_name, w.new_text, c.bytes, why)) {
      if (!w.keeps_date || platform::set_file_stamp(w.work_name, stamp, work_rule)) return out;
      why = "its date cannot be set again";
    }
    // clean_text had set this; a failed outcome must not also report a change.
    out.changed = false;
  }
  out.failed = true;
  if (say_why) say_left_as_it_was(archive, w.shown, why);
  return out;
}
