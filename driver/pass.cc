/*
 * Runs one archive through its pass and, for the clean, turns the outcome into the arguments of
 * put_back. run_pass fills a single pass_result step by step, and ending.end reads it once the
 * description is closed. The extracting, listing and cleaning calls run under short-lived objects
 * that swap the standard descriptors and swap them back when destroyed, so the scopes decide which
 * output is redirected.
 */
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

// Standard output and standard error point at /dev/null for as long as it
// lives, when asked to; the saved descriptors are not handed on.
class output_to_nowhere {
 public:
  explicit output_to_nowhere(bool on) {
    if (!on) return;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    for (int i = 0; i < 2; ++i) {
      saved_[i] = ::fcntl(STDOUT_FILENO + i, F_DUPFD_CLOEXEC, 0);
      // dup2 leaves the new descriptor without the close-on-exec flag, so programs started
      // meanwhile inherit the redirection. A stream that could not be saved is not redirected,
      // since it could not be restored.
      if (saved_[i] >= 0) ::dup2(null, STDOUT_FILENO + i);
    }
    ::close(null);
  }
  ~output_to_nowhere() {
    for (int i = 0; i < 2; ++i) {
      if (saved_[i] < 0) continue;
      ::dup2(saved_[i], STDOUT_FILENO + i);
      ::close(saved_[i]);
    }
  }
  output_to_nowhere(const output_to_nowhere&) = delete;
  output_to_nowhere& operator=(const output_to_nowhere&) = delete;

 private:
  int saved_[2] = {-1, -1};
};

}  // namespace

archiver_output::archiver_output(const pass_ending& ending) {
  const bool hush = ending.hush();
  if (!hush && !ending.quiet()) return;
  // The saved descriptor is not handed on to the programs run meanwhile.
  saved_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved_ < 0) return;
  const int to = hush ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : STDERR_FILENO;
  if (to >= 0) ::dup2(to, STDOUT_FILENO);
  // Only a descriptor opened here is closed; for a quiet ending it is standard error itself, which
  // must stay open.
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
  // The frame is the caller's, and a flag left set by an earlier pass would be reported for this
  // archive.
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
  std::optional<member_scan> listed;
  const bool for_rules = members.lists_members() || !members.descriptions.empty();
  if (for_rules || ending.wants_members()) {
    // A list that only the ending wants is no loss when the extractor
    // gives none (one that cannot list): nothing is said of it.
    const archiver_output out(ending);
    // Declared after out, so it saves the already redirected output and is undone first; out then
    // restores the original.
    const output_to_nowhere silent(!for_rules);
    listed = list_members(archive, members, &ending, members.lists_members());
  }
  for (std::size_t i = 0; i < members.descriptions.size(); ++i) {
    // With no list it is unknown which descriptions the archive holds, so each name is tried.
    if (listed && !listed->holds[i]) continue;
    const archiver_output out(ending);
    r.others.push_back(
        clean_other_description(rules.description, archive, members.descriptions[i], &ending));
  }
  if (listed) r.removed = std::move(listed->removed);
  if (rules.comments) {
    const archiver_output out(ending);
    r.comment = clean_comment_of(rules.comment, archive, &ending);
  }
  ending.wait();
  const bool closed = close_diz(f);
  // The stamp is set only after the close, and the || skips it once anything has failed.
  if (r.diz_out) r.diz.failed = !closed || r.diz.failed || !set_stamp(f);
  r.diz_looked_like_archive = f.output_was_archive;
  ending.end(archive, r);
}

void clean_ending::wait() { wait_key(); }

void clean_ending::end(const std::string& archive, const pass_result& r) {
  if (r.diz_looked_like_archive)
    say_left_as_it_was(archive, "the description", "cleaned, it would look like an archive");
  // A description with changed false still goes back when untouched is off.
  const bool diz = r.diz_out && !r.diz.failed && (r.diz.changed || !rules_.description.untouched());
  const bool comment = r.comment && r.comment->changed;
  std::vector<std::string> others;
  for (const other_description& o : r.others) {
    if (!o.outcome.failed && o.outcome.changed) others.push_back(o.work_name);
  }
  put_back(archive, diz, comment, others, r.removed);
}

void clean_ending::finish() { credits(); }
