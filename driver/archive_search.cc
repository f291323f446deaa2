/*
 * Finds the archives that match a file specification, passing over the run's work files.
 * find_first_archive opens the directory and reports a failure, then find_first_archive_in starts
 * the search; find_next_archive carries it on with the same record. done is 0 while record holds
 * an archive.
 */
#include "driver/archive_search.h"

#include "driver/preflight.h"
#include "driver/printer.h"
#include "platform/dir_open.h"
#include "platform/error_text.h"

namespace {

// Moves past the work files. Which file a work name stands for changes with
// every extraction, so each entry is compared when it is found.
int skip_work_files(int done, platform::ffblk& record, const work_files& work) {
  // The test of done comes first, since record names an entry only while done is 0.
  while (!done && is_work_file(record.ff_dir + record.ff_name, work))
    done = platform::find_next(record);
  return done;
}

std::string named(const std::string& dir) {
  return dir.empty() ? "the current directory" : "the directory " + printer::path(dir);
}

}  // namespace

search_start find_first_archive(const char* filespec, platform::ffblk& record, int& done,
                                const work_files& work) {
  // Set before anything can fail, so a caller that looks only at done finds no archive after an
  // early return.
  done = 1;
  platform::filespec_parts parts = platform::split_filespec(filespec);
  platform::opened_dir dir = platform::open_directory(parts.dir);
  if (dir.link_refused()) {
    refuse_run("the symbolic link " + printer::path(dir.link) + " on the way to " +
               named(parts.dir) + " belongs to uid " + std::to_string(dir.link_owner) +
               " and stands in a directory that others may write, so it is not followed");
    return search_start::refused;
  }
  if (!dir.fd) {
    print_error("cannot read " + named(parts.dir) + ": " + platform::error_text(dir.error));
    return search_start::unreadable;
  }
  // The open descriptor is handed over, so the search uses the directory that was checked above.
  return find_first_archive_in(std::move(dir.fd), parts.dir, parts.pattern, record, done, work);
}

search_start find_first_archive_in(platform::unique_fd opened, const std::string& dir,
                                   const std::string& pattern, platform::ffblk& record, int& done,
                                   const work_files& work) {
  done = skip_work_files(platform::find_first_in(std::move(opened), dir, pattern, record), record,
                         work);
  // The answer is opened even when nothing matched; done tells the two apart.
  return search_start::opened;
}

int find_next_archive(platform::ffblk& record, const work_files& work) {
  return skip_work_files(platform::find_next(record), record, work);
}
