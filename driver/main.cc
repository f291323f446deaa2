#include "clean/rewrite.h"
#include "console/console.h"
#include "driver/info_option.h"
#include "driver/pass.h"
#include "platform/search.h"
#include "platform/std_out.h"

// scrub FILESPEC: cleans the description of every archive that matches.
int main(int argc, char** argv) {
  if (auto status = info_option(argc, argv)) return *status;
  if (argc < 2 || argv[1][0] == '\0') {
    usage_error();
    credits();
    platform::flush_stdout();
    return -1;
  }

  rewrite_frame frame;
  platform::ffblk ffblk;
  int done = platform::find_first(argv[1], 0, ffblk);
  while (!done) {
    clean_archive(frame, ffblk.ff_dir + ffblk.ff_name);
    done = platform::find_next(ffblk);
  }
  credits();
  platform::flush_stdout();
  return 0;
}
