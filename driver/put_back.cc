#include "driver/put_back.h"

#include "clean/rewrite.h"
#include "driver/pass.h"
#include "driver/printer.h"

put_back_plan plan_put_back(const pass_result& r, const text_rules& description) {
  put_back_plan plan;
  if (!r.other_format.empty()) return plan;
  plan.diz = r.diz_out && !r.diz.failed && (r.diz.changed || !description.untouched());
  plan.diz_changed = plan.diz && r.diz.changed;
  plan.comment = r.comment && !r.comment->failed && r.comment->changed;
  for (const other_description& o : r.others) {
    if (!o.outcome.failed && o.outcome.changed) plan.others.push_back(o.work_name);
  }
  plan.removed = r.removed;
  return plan;
}

namespace {

const std::string comment_arg = comment_name;

// The combined run with the other descriptions and the deletions; whether
// the adder took it.
bool put_back_all(archive_calls& calls, const put_back_plan& plan) {
  std::vector<std::string> args;
  const auto option = [&](std::string_view word) {
    args.emplace_back(word);
    if (args.size() == 1) args.push_back(calls.archive());
  };
  if (plan.diz || !plan.others.empty()) {
    option(add_opt);
    if (plan.diz) args.emplace_back(diz_arg);
    for (const std::string& o : plan.others) args.push_back(o);
  }
  if (plan.comment) {
    option(comment_opt);
    args.push_back(comment_arg);
  }
  if (!plan.removed.empty()) {
    option(delete_opt);
    for (const std::string& name : plan.removed) args.push_back(name);
  }
  return calls.run(adder, std::move(args)) == 0;
}

void comment_left(const std::string& archive, std::string_view why) {
  say_left_as_it_was(archive, "the comment", why);
}

}  // namespace

put_back_outcome put_back(archive_calls& calls, const put_back_plan& plan) {
  const std::string& archive = calls.archive();
  if (plan.others_or_removed()) {
    if (put_back_all(calls, plan)) return {plan.diz, plan.comment, true};
    say_left_as_they_were(archive, "the other descriptions and the added files",
                          "the adder did not take the run that changes them");
  }
  const std::vector<std::string> add_args = {std::string(add_opt), archive, std::string(diz_arg)};
  if (!plan.comment) return {plan.diz && calls.run(adder, add_args) == 0, false};
  if (!plan.diz) {
    if (calls.run(adder, {std::string(comment_opt), archive, comment_arg}) == 0)
      return {false, true};
    // Where the errors are kept, the archive's one "not cleaned" line says
    // it with the adder's reason.
    if (!calls.keeps_errors()) comment_left(archive, "the adder did not take the new one");
    return {};
  }
  // What the adder says of the run that takes both is held back until the
  // run after it tells whether it was about the comment.
  archiver_reply both = calls.run_holding_errors(
      adder,
      {std::string(add_opt), archive, std::string(diz_arg), std::string(comment_opt), comment_arg});
  if (both.status == 0) {
    calls.pass_on_errors(both.errors);
    return {true, true};
  }
  // The adder's line is about the comment only when the description alone
  // then goes back; otherwise (a read-only archive, say) the plain run says
  // the same again, and one line is enough.
  if (calls.run(adder, add_args) != 0) return {};
  calls.pass_on_errors(both.errors);
  if (!calls.keeps_errors())
    comment_left(archive, "the adder did not take the new one; the description goes back alone");
  return {true, false};
}
