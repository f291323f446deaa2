#include "driver/pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "driver/archiver.h"
#include "driver/comment_pass.h"
#include "driver/printer.h"
#include "platform/fd.h"

namespace {

// Whether the archive holds a member of that stored name, as the
// extractor's -o finds it.
bool holds(const std::vector<listed_member>& listed, std::string_view name) {
  for (const listed_member& m : listed) {
    if (same_stored_name(m.name, name)) return true;
  }
  return false;
}

}  // namespace

archiver_output::archiver_output(const pass_ending& ending) {
  const bool hush = ending.hush();
  if (!hush && !ending.quiet()) return;
  // The saved descriptor is not handed on to the programs run meanwhile.
  saved_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved_ < 0) return;
  const int to = hush ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : STDERR_FILENO;
  if (to >= 0) ::dup2(to, STDOUT_FILENO);
  if (hush && to >= 0) ::close(to);
}

archiver_output::~archiver_output() {
  if (saved_ < 0) return;
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
}

void run_pass(const run_rules& rules, rewrite_frame& f, const std::string& archive,
              pass_ending& ending) {
  pass_result r;
  f.output_was_archive = false;
  const std::string_view extract_args[] = {extract_opt, archive, diz_arg};
  {
    const archiver_output out(ending);
    r.diz_out = extract_to(extract_args, diz_name, &r.extractor_status);
  }
  if (r.diz_out) {
    r.diz.failed = !get_stamp(f) || !copy_pass(f);
    if (!r.diz.failed) r.diz = filter_pass(f, rules.description, &ending);
  }
  const member_rules& members = rules.members;
  std::optional<std::vector<listed_member>> listed;
  if (members.lists_members() || !members.descriptions.empty()) {
    const archiver_output out(ending);
    listed = list_members(archive, members.lists_members());
  }
  for (const std::string& name : members.descriptions) {
    if (listed && !holds(*listed, name)) continue;
    const archiver_output out(ending);
    r.others.push_back(clean_other_description(rules.description, archive, name, &ending));
  }
  if (listed) r.removed = members.to_remove(*listed);
  if (rules.comments) {
    const archiver_output out(ending);
    r.comment = clean_comment_of(rules.comment, archive, &ending);
  }
  ending.wait();
  const bool closed = close_diz(f);
  if (r.diz_out) r.diz.failed = !closed || r.diz.failed || !set_stamp(f);
  r.diz_looked_like_archive = f.output_was_archive;
  ending.end(archive, r);
}

void clean_ending::wait() { wait_key(); }

void clean_ending::end(const std::string& archive, const pass_result& r) {
  if (r.diz_looked_like_archive)
    say_left_as_it_was(archive, "the description", "cleaned, it would look like an archive");
  const bool diz = r.diz_out && !r.diz.failed && (r.diz.changed || !rules_.description.untouched());
  const bool comment = r.comment && r.comment->changed;
  std::vector<std::string> others;
  for (const other_description& o : r.others) {
    if (!o.outcome.failed && o.outcome.changed) others.push_back(o.work_name);
  }
  put_back(archive, diz, comment, others, r.removed);
}

void clean_ending::finish() { credits(); }
