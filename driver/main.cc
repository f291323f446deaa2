#include "clean/rewrite.h"
#include "console/console.h"
#include "driver/archive_search.h"
#include "driver/info_option.h"
#include "driver/pass.h"
#include "driver/preflight.h"
#include "platform/start_up.h"
#include "platform/std_out.h"

// dizscrub FILESPEC: cleans the description of every archive that matches.
int main(int argc, char** argv) {
  platform::start_up();
  if (auto status = info_option(argc, argv)) return *status;
  if (argc < 2 || argv[1][0] == '\0') {
    usage_error();
    credits();
    platform::flush_stdout();
    return -1;
  }

  platform::dir_lock lock;
  if (int refused = preflight(lock)) return refused;
  rewrite_frame frame;
  platform::ffblk ffblk;
  int done = find_first_archive(argv[1], ffblk);
  while (!done) {
    clean_archive(frame, ffblk.ff_dir + ffblk.ff_name);
    done = find_next_archive(ffblk);
  }
  credits();
  platform::flush_stdout();
  return 0;
}
