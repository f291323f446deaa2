/*
 * Takes an archive's comment out with the extractor and hands it to the shared text cleaning, with
 * the settings for a comment.
 */
#include "driver/comment_pass.h"

#include "clean/rewrite.h"

work_text comment_work_text() {
  return {comment_name,      "the comment", max_comment, "is longer than a comment may be",
          "the new comment", true,          true,        false};
}

std::vector<std::string> comment_out_args(const std::string& archive) {
  return {std::string(comment_opt), archive, comment_name};
}

text_outcome clean_comment_of(const text_rules& rules, archive_calls& calls,
                              piece_listener* listener, bool say_why) {
  // True only when the extractor succeeded and left a new comment file, so one lying there from
  // before does not count.
  const bool out = calls.extract(comment_out_args(calls.archive()), comment_name);
  return clean_work_text(comment_work_text(), out, rules, calls.archive(), listener, say_why);
}
