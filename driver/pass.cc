#include "driver/pass.h"

#include "console/console.h"
#include "driver/comment_pass.h"
#include "driver/printer.h"
#include "driver/put_back.h"
#include "driver/work_files.h"

output_to archiver_stdout_for(const pass_ending& ending) {
  if (ending.hush()) return output_to::nowhere;
  return ending.quiet() ? output_to::standard_error : output_to::inherit;
}

output_to archiver_stderr_for(const pass_ending& ending) {
  return ending.keeps_errors() ? output_to::kept : output_to::inherit;
}

namespace {

// The member list and the comment, each where it is wanted; in one
// extractor run where both are.
struct listed_and_comment {
  std::optional<member_scan> listed;
  std::optional<text_outcome> comment;
};

listed_and_comment list_and_take_comment(const run_rules& rules, archive_calls& calls,
                                         pass_ending& ending, bool say_why) {
  listed_and_comment out;
  const member_rules& members = rules.members;
  const bool for_rules = members.lists_members() || !members.descriptions.empty();
  const bool list = for_rules || ending.wants_members();
  // A list that only the ending wants is asked for with the extractor's
  // output going nowhere.
  archive_calls silent = calls.silenced();
  // A list that only the ending wants is no loss when the extractor gives
  // none (one that cannot list): nothing is said of it.
  const bool say_list = say_why && members.lists_members();
  // An archive the extractor could not read is not asked again in one run.
  if (list && rules.comments && say_why) {
    std::vector<std::string> args = comment_out_args(calls.archive());
    args.insert(args.end(), {std::string(list_opt), members_name});
    archive_calls& quiet_list = for_rules ? calls : silent;
    std::optional<int> status;
    std::vector<bool> left = quiet_list.extract_each(args, {comment_name, members_name}, &status);
    // An extractor that takes no combined run (one that cannot list) still
    // gives the comment alone.
    if (status != 0 && !left[0])
      left[0] = calls.extract(comment_out_args(calls.archive()), comment_name);
    out.listed = read_member_list(left[1], calls.archive(), members, &ending, say_list);
    out.comment = clean_work_text(comment_work_text(), left[0], rules.comment, calls.archive(),
                                  &ending, say_why);
    return out;
  }
  if (list) out.listed = list_members(for_rules ? calls : silent, members, &ending, say_list);
  if (rules.comments) out.comment = clean_comment_of(rules.comment, calls, &ending, say_why);
  return out;
}

}  // namespace

void run_pass(const run_rules& rules, rewrite_frame& f, archive_calls& calls, pass_ending& ending,
              std::string_view other_format) {
  pass_result r;
  if (!other_format.empty()) {
    r.other_format = other_format;
    ending.end(calls, r);
    return;
  }
  f.output_was_archive = false;
  r.diz_out = calls.extract({std::string(extract_opt), calls.archive(), std::string(diz_arg)},
                            diz_name, &r.extractor_status);
  if (r.diz_out) {
    r.diz.failed = !get_stamp(f) || !copy_pass(f);
    if (!r.diz.failed) r.diz = filter_pass(f, rules.description, &ending);
  }
  // Where the extractor failed on the archive, what it says of that is the
  // one reason given: the rest of the pass adds no line of its own.
  const bool say_why = !r.extractor_failed();
  listed_and_comment rest = list_and_take_comment(rules, calls, ending, say_why);
  const member_rules& members = rules.members;
  for (std::size_t i = 0; i < members.descriptions.size(); ++i) {
    if (rest.listed && !rest.listed->holds[i]) continue;
    r.others.push_back(clean_other_description(rules.description, calls, members.descriptions[i],
                                               &ending, say_why));
  }
  if (rest.listed) r.removed = std::move(rest.listed->removed);
  r.comment = rest.comment;
  ending.wait();
  const bool closed = close_diz(f);
  if (r.diz_out) r.diz.failed = !closed || r.diz.failed || !set_stamp(f);
  r.diz_looked_like_archive = f.output_was_archive;
  ending.end(calls, r);
}

void clean_ending::wait() { wait_key(); }

void clean_ending::end(archive_calls& calls, const pass_result& r) {
  if (r.diz_looked_like_archive)
    say_left_as_it_was(calls.archive(), "the description",
                       "cleaned, it would look like an archive");
  const put_back_plan plan = plan_put_back(r, rules_.description);
  if (!plan.empty()) put_back(calls, plan);
}

void clean_ending::finish() { credits(); }
