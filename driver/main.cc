#include "clean/rewrite.h"
#include "console/console.h"
#include "driver/archive_search.h"
#include "driver/dry_run.h"
#include "driver/held_archive.h"
#include "driver/info_option.h"
#include "driver/pass.h"
#include "driver/preflight.h"
#include "driver/run_mode.h"
#include "driver/tags_option.h"
#include "driver/word_file.h"
#include "platform/start_up.h"
#include "platform/std_out.h"

// dizscrub FILESPEC: cleans the description of every archive that matches.
int main(int argc, char** argv) {
  platform::start_up();
  if (auto status = info_option(argc, argv)) return *status;
  const command cmd = read_command(argc, argv);
  if (cmd.mode == run_mode::usage) {
    usage_error();
    credits();
    platform::flush_stdout();
    return -1;
  }

  const std::optional<run_words> words = words_for_run();
  if (!words) return 1;
  if (cmd.mode == run_mode::list_tags) return print_tags(*words);
  const bool comments = words->file.comments;
  platform::dir_lock lock;
  if (int refused = preflight(lock, comments)) return refused;
  rewrite_frame frame;
  frame.tags = tag_set(words->entries());
  frame.comments = comments;
  dry_run_tally tally;
  platform::ffblk ffblk;
  int done;
  const search_start start = find_first_archive(cmd.filespec, ffblk, done, comments);
  if (start == search_start::refused) return 1;
  while (!done) {
    const std::string archive = ffblk.ff_dir + ffblk.ff_name;
    const held_archive held(ffblk);
    if (cmd.mode == run_mode::dry_run)
      preview_archive(frame, archive, tally);
    else
      clean_archive(frame, archive);
    done = find_next_archive(ffblk, comments);
  }
  if (cmd.mode == run_mode::dry_run)
    print_dry_run_summary(tally, comments);
  else
    credits();
  platform::flush_stdout();
  return start == search_start::unreadable ? unreadable_directory_status(cmd.mode) : 0;
}
