#include "driver/archive_search.h"

namespace {

// Moves past the work files. Which file a work name stands for changes with
// every extraction, so each entry is compared when it is found.
int skip_work_files(int done, platform::ffblk& record, const work_files& work) {
  while (!done && is_work_file(record.ff_dir + record.ff_name, work))
    done = platform::find_next(record);
  return done;
}

}  // namespace

int find_first_archive(const char* filespec, platform::ffblk& record, const work_files& work) {
  return skip_work_files(platform::find_first(filespec, 0, record), record, work);
}

int find_next_archive(platform::ffblk& record, const work_files& work) {
  return skip_work_files(platform::find_next(record), record, work);
}
