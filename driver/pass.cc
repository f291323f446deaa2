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

// Standard output points at standard error for as long as it lives, when
// asked to. The saved descriptor is not handed on to the programs run
// meanwhile.
class output_to_errors {
 public:
  explicit output_to_errors(bool on)
      : saved_(on ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0) : -1) {
    if (saved_ >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  ~output_to_errors() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  output_to_errors(const output_to_errors&) = delete;
  output_to_errors& operator=(const output_to_errors&) = delete;

 private:
  int saved_;
};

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

void say_left_as_it_was(const std::string& archive, std::string_view what, std::string_view why) {
  print_error(printer::path(archive) + ": " + std::string(what) +
              " is left as it was: " + std::string(why));
}

bool extract_to(std::span<const std::string_view> args, const char* name) {
  work_snapshot before = look_at(name);
  return run_archiver(extractor, args) == 0 && fresh(name, before);
}

void run_pass(const run_rules& rules, rewrite_frame& f, const std::string& archive,
              pass_ending& ending) {
  pass_result r;
  f.output_was_archive = false;
  const std::string_view extract_args[] = {extract_opt, archive, diz_arg};
  {
    const output_to_errors quiet(ending.quiet());
    r.diz_out = extract_to(extract_args, diz_name);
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
    const output_to_errors quiet(ending.quiet());
    const output_to_nowhere silent(!for_rules);
    listed = list_members(archive, members, &ending, members.lists_members());
  }
  for (std::size_t i = 0; i < members.descriptions.size(); ++i) {
    if (listed && !listed->holds[i]) continue;
    const output_to_errors quiet(ending.quiet());
    r.others.push_back(
        clean_other_description(rules.description, archive, members.descriptions[i], &ending));
  }
  if (listed) r.removed = std::move(listed->removed);
  if (rules.comments) {
    const output_to_errors quiet(ending.quiet());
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
