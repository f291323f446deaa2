#include "driver/preflight.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "driver/archiver.h"
#include "driver/drive.h"
#include "driver/printer.h"
#include "driver/work_files.h"
#include "platform/error_text.h"

namespace {

int refuse(const std::string& why) {
  print_error(why + "; nothing cleaned");
  return 1;
}

// Both archivers must be there to be run: a run without them would clean
// nothing and look like a run that found nothing to clean.
int refuse_missing_archiver(const std::string& root) {
  const struct {
    const char* role;
    const char* path;
  } programs[] = {{"the extractor", extractor}, {"the adder", adder}};
  for (const auto& p : programs) {
    const std::string path = on_drive(root, p.path);
    if (auto why = not_runnable(path))
      return refuse("cannot run " + std::string(p.role) + " " + path + ": " + *why);
  }
  return 0;
}

// The work files belong to the current directory, so a run holds it for
// itself: a second run there would swap descriptions with this one.
int refuse_locked(platform::dir_lock& lock) {
  lock = platform::lock_directory(".");
  if (lock.fd) return 0;
  if (lock.error == EWOULDBLOCK)
    return refuse("another run holds the lock on the current directory, where its work files are");
  return refuse("cannot lock the current directory: " + platform::error_text(lock.error));
}

}  // namespace

int preflight(platform::dir_lock& lock, const work_files& work) {
  std::optional<std::string> root = drive_root();
  if (!root)
    return refuse(
        "the drive root is unknown: DIZSCRUB_DRIVE is not set and the program's own path cannot be "
        "read");
  if (int refused = refuse_missing_archiver(*root)) return refused;
  if (int refused = refuse_locked(lock)) return refused;
  if (auto bad = work_file_breaking_rule(work))
    return refuse(std::string(bad->name) + " in the current directory " + bad->why);
  if (const char* name = work_file_holding_archive(work))
    return refuse(std::string(name) +
                  " in the current directory is an archive, which the run would overwrite");
  return 0;
}
