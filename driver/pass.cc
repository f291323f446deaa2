#include "driver/pass.h"

#include <sys/stat.h>
#include <unistd.h>

#include "driver/archiver.h"
#include "driver/comment_pass.h"
#include "driver/dry_run.h"
#include "platform/fd.h"
#include "platform/signal_hold.h"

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

}  // namespace

void say_left_as_it_was(const std::string& archive, std::string_view what, std::string_view why) {
  const std::string line = "dizscrub: " + listing_text(archive) + ": " + std::string(what) +
                           " is left as it was: " + std::string(why) + "\n";
  // A closed pipe on standard error loses the line but not the run.
  platform::signal_hold hold({SIGPIPE});
  platform::write_all(STDERR_FILENO, line.data(), line.size());
  hold.discard(SIGPIPE);
}

bool extract_to(std::span<const std::string_view> args, const char* name) {
  work_snapshot before = look_at(name);
  return run_archiver(extractor, args) == 0 && fresh(name, before);
}

bool take_out_diz(const std::string& archive) {
  const std::string_view extract_args[] = {extract_opt, archive, diz_arg};
  return extract_to(extract_args, diz_name);
}

void clean_archive(rewrite_frame& f, const std::string& archive) {
  f.output_was_archive = false;
  bool ok = take_out_diz(archive);
  ok = ok && get_stamp(f) && copy_pass(f) && filter_pass(f);
  const comment_outcome comment = f.comments ? clean_comment_of(f, archive) : comment_outcome{};
  wait_key();
  ok = close_diz(f) && ok;
  ok = ok && set_stamp(f);
  if (f.output_was_archive)
    say_left_as_it_was(archive, "the description", "cleaned, it would look like an archive");
  put_back(archive, ok, comment);
}
