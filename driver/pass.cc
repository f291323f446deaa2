#include "driver/pass.h"

#include <sys/stat.h>

#include "driver/archiver.h"

namespace {

// What stands as the description before the extractor runs, so that a
// description left over from an earlier archive is not taken for this one's.
struct diz_snapshot {
  bool present = false;
  struct stat st {};
};

diz_snapshot look_at_diz() {
  diz_snapshot s;
  s.present = ::lstat(diz_name, &s.st) == 0;
  return s;
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when the extractor left a regular file as the description that was
// not there before, or is not the same file as before.
bool fresh_diz(const diz_snapshot& before) {
  diz_snapshot now = look_at_diz();
  if (!now.present || !S_ISREG(now.st.st_mode)) return false;
  if (!before.present) return true;
  const struct stat &a = before.st, &b = now.st;
  return a.st_dev != b.st_dev || a.st_ino != b.st_ino || a.st_size != b.st_size ||
         !same_time(a.st_mtim, b.st_mtim) || !same_time(a.st_ctim, b.st_ctim);
}

}  // namespace

bool take_out_diz(const std::string& archive) {
  const std::string_view extract_args[] = {extract_opt, archive, diz_arg};
  diz_snapshot before = look_at_diz();
  return run_archiver(extractor, extract_args) == 0 && fresh_diz(before);
}

void clean_archive(rewrite_frame& f, const std::string& archive) {
  const std::string_view add_args[] = {add_opt, archive, diz_arg};

  bool ok = take_out_diz(archive);
  ok = ok && get_stamp(f) && copy_pass(f) && filter_pass(f);
  wait_key();
  ok = close_diz(f) && ok;
  ok = ok && set_stamp(f);
  if (ok) run_archiver(adder, add_args);
}
