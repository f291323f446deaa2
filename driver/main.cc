#include <memory>

#include "clean/rewrite.h"
#include "console/console.h"
#include "driver/archive_search.h"
#include "driver/batch.h"
#include "driver/dry_run.h"
#include "driver/held_archive.h"
#include "driver/info_option.h"
#include "driver/loose_text.h"
#include "driver/pass.h"
#include "driver/preflight.h"
#include "driver/printer.h"
#include "driver/run_mode.h"
#include "driver/suggest.h"
#include "driver/tags_option.h"
#include "driver/word_file.h"
#include "platform/start_up.h"
#include "platform/std_out.h"

namespace {

// What the run does with each archive once its texts are judged.
std::unique_ptr<pass_ending> ending_for(run_mode mode, const run_rules& rules,
                                        const printer& print) {
  using visits = batch_ending::visits;
  switch (mode) {
    case run_mode::dry_run:
      return std::make_unique<dry_run_ending>(rules, print);
    case run_mode::batch:
      return std::make_unique<batch_ending>(rules, print, visits::archives);
    case run_mode::text:
      return std::make_unique<batch_ending>(rules, print, visits::loose_texts);
    case run_mode::suggest:
      return std::make_unique<suggest_ending>(rules, print);
    default:
      return std::make_unique<clean_ending>(rules);
  }
}

}  // namespace

// dizscrub FILESPEC: cleans the description of every archive that matches;
// with --text, every loose description that matches.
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
  const printer print;
  if (cmd.mode == run_mode::list_tags) return print_tags(*words, print);
  const run_rules& rules = words->rules;
  const work_files work(rules.comments, rules.members, cmd.mode == run_mode::suggest);
  // Loose descriptions need neither the archivers nor the work files.
  const bool loose = cmd.mode == run_mode::text;
  platform::dir_lock lock;
  if (int refused = loose ? 0 : preflight(lock, work)) return refused;
  const std::unique_ptr<pass_ending> ending = ending_for(cmd.mode, rules, print);
  rewrite_frame frame;
  loose_texts texts(rules, *ending);
  platform::ffblk ffblk;
  int done;
  const search_start start = find_first_archive(cmd.filespec, ffblk, done, work);
  if (start == search_start::refused) return 1;
  while (!done) {
    const held_archive held(ffblk);
    if (loose)
      texts.clean(ffblk);
    else
      run_pass(rules, frame, ffblk.ff_dir + ffblk.ff_name, *ending);
    done = find_next_archive(ffblk, work);
  }
  const bool flushed = texts.flush();
  ending->finish();
  platform::flush_stdout();
  if (start == search_start::unreadable) return unreadable_directory_status(cmd.mode);
  return flushed ? ending->status() : 1;
}
