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

// What stands under a work name before the extractor runs, so that a
// description or comment left over from an earlier archive is not taken for
// this one's.
struct work_snapshot {
  bool present = false;
  struct stat st {};
};

work_snapshot look_at(const char* name) {
  work_snapshot s;
  s.present = ::lstat(name, &s.st) == 0;
  return s;
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when the extractor left a regular file under the name that was not
// there before, or is not the same file as before.
bool fresh(const char* name, const work_snapshot& before) {
  work_snapshot now = look_at(name);
  if (!now.present || !S_ISREG(now.st.st_mode)) return false;
  if (!before.present) return true;
  const struct stat &a = before.st, &b = now.st;
  return a.st_dev != b.st_dev || a.st_ino != b.st_ino || a.st_size != b.st_size ||
         !same_time(a.st_mtim, b.st_mtim) || !same_time(a.st_ctim, b.st_ctim);
}

// Whether the archive holds a member of that stored name, as the
// extractor's -o finds it.
bool holds(const std::vector<listed_member>& listed, std::string_view name) {
  for (const listed_member& m : listed) {
    if (same_stored_name(m.name, name)) return true;
  }
  return false;
}

}  // namespace

void say_left_as_it_was(const std::string& archive, std::string_view what, std::string_view why) {
  print_error(printer::path(archive) + ": " + std::string(what) +
              " is left as it was: " + std::string(why));
}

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

bool extract_to(std::span<const std::string_view> args, const char* name,
                std::optional<int>* status) {
  work_snapshot before = look_at(name);
  const std::optional<int> ran = run_archiver(extractor, args);
  if (status) *status = ran;
  return ran == 0 && fresh(name, before);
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
