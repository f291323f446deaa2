#include "driver/preflight.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "driver/archiver.h"
#include "driver/drive.h"
#include "driver/printer.h"
#include "driver/work_files.h"
#include "platform/error_text.h"

namespace {

int refuse(const std::string& why) { return refuse_run(why); }

// Both archivers must be there to be run: a run without them would clean
// nothing and look like a run that found nothing to clean.
int refuse_missing_archiver(const std::string& root) {
  const struct {
    const char* role;
    std::string_view path;
  } programs[] = {{"the extractor", extractor}, {"the adder", adder}};
  for (const auto& p : programs) {
    const std::string path = on_drive(root, p.path);
    if (auto why = not_runnable(path))
      return refuse("cannot run " + std::string(p.role) + " " + path + ": " + *why);
  }
  return 0;
}

// The work files stand in the current directory between the steps of a
// pass; whoever may rename or remove them there could put a file of their
// choosing in place of one, just before the adder takes it. Root's own
// directories are the runner's to trust, as every directory above them is.
int refuse_shared_directory() {
  struct stat st;
  if (::stat(".", &st) != 0)
    return refuse("cannot read the current directory: " + platform::error_text(errno));
  const uid_t runner = ::geteuid();
  if (st.st_uid != runner && st.st_uid != 0)
    return refuse("the current directory belongs to uid " + std::to_string(st.st_uid) +
                  ", who could rename or remove the work files there");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
    return refuse(std::string("the current directory may be written by ") +
                  ((st.st_mode & S_IWOTH) ? "others" : "its group") +
                  " and has no sticky bit, so they could rename or remove the work files there");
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
  if (int refused = refuse_shared_directory()) return refused;
  if (int refused = refuse_locked(lock)) return refused;
  if (auto bad = work_file_breaking_rule(work))
    return refuse(std::string(bad->name) + " in the current directory " + bad->why);
  if (const char* name = work_file_holding_archive(work))
    return refuse(std::string(name) +
                  " in the current directory is an archive, which the run would overwrite");
  return 0;
}

int refuse_run(const std::string& why) {
  print_error(why + "; nothing cleaned");
  return 1;
}
