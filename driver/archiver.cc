#include "driver/archiver.h"

#include <sys/stat.h>

#include "driver/drive.h"
#include "platform/process.h"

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

std::optional<int> run_archiver(std::string_view program, std::span<const std::string_view> args) {
  std::optional<std::string> root = drive_root();
  if (!root) return std::nullopt;
  std::size_t used = 0;
  while (used < args.size() && !args[used].empty()) ++used;
  return platform::run_program(on_drive(*root, program), args.first(used));
}

bool extract_to(std::span<const std::string_view> args, const char* name,
                std::optional<int>* status) {
  work_snapshot before = look_at(name);
  const std::optional<int> ran = run_archiver(extractor, args);
  if (status) *status = ran;
  return ran == 0 && fresh(name, before);
}
