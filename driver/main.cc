#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "clean/rewrite.h"
#include "console/console.h"
#include "driver/archive_search.h"
#include "driver/area_notes.h"
#include "driver/area_walk.h"
#include "driver/batch.h"
#include "driver/dry_run.h"
#include "driver/error_line.h"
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
std::unique_ptr<pass_ending> ending_for(run_mode mode, const run_words& words,
                                        const printer& print) {
  using visits = batch_ending::visits;
  const run_rules& rules = words.rules;
  const std::string* file = words.path ? &*words.path : nullptr;
  switch (mode) {
    case run_mode::dry_run:
      return std::make_unique<dry_run_ending>(rules, print, file);
    case run_mode::batch:
      return std::make_unique<batch_ending>(rules, print, visits::archives, file);
    case run_mode::text:
      return std::make_unique<batch_ending>(rules, print, visits::loose_texts, file);
    case run_mode::suggest:
      return std::make_unique<suggest_ending>(held_by(words.path ? &words.file : nullptr), print);
    default:
      return std::make_unique<clean_ending>(rules);
  }
}

// The directory of a tree run, as the walk opened it, is held for as long as
// its archives are cleaned, so that no second run works in it meanwhile.
// The current directory is held for the whole run already.
bool lock_area_directory(const std::string& dir, int opened, platform::dir_lock& lock) {
  struct stat here, there;
  if (::stat(".", &here) == 0 && ::fstat(opened, &there) == 0 && here.st_dev == there.st_dev &&
      here.st_ino == there.st_ino)
    return true;
  lock = platform::lock_directory(opened);
  if (lock.fd) return true;
  print_error((lock.error == EWOULDBLOCK ? "another run holds the lock on the directory "
                                         : "cannot lock the directory ") +
              printer::path(dir) + "; it is skipped");
  return false;
}

}  // namespace

// dizscrub FILESPEC: cleans the description of every archive that matches;
// with --text, every loose description that matches; with --recursive, in
// every directory below the file specification's too.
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
  if (cmd.mode == run_mode::misuse) return refuse_expanded(cmd);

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
  const std::unique_ptr<pass_ending> ending = ending_for(cmd.mode, *words, print);
  process_runner runner;
  const output_to out = archiver_stdout_for(*ending), err = archiver_stderr_for(*ending);
  rewrite_frame frame;
  bool flushed = true;
  // A directory of the tree that another run holds is skipped, and the run
  // says so in its status as for one it could not read.
  bool held_elsewhere = false;
  const platform::filespec_parts parts = platform::split_filespec(cmd.filespec);
  std::optional<search_start> top;
  // One directory's archives, or loose descriptions; false when the run is
  // refused there.
  const auto visit = [&](const std::string& dir, platform::unique_fd opened) {
    platform::dir_lock area;
    if (opened && !lock_area_directory(dir, opened.get(), area)) {
      held_elsewhere = true;
      return true;
    }
    loose_texts texts(rules, *ending);
    platform::ffblk ffblk;
    int done;
    const std::string filespec = dir + parts.pattern;
    const search_start start =
        opened ? find_first_archive_in(std::move(opened), dir, parts.pattern, ffblk, done, work)
               : find_first_archive(filespec.c_str(), ffblk, done, work);
    if (!top) top = start;
    if (start == search_start::refused) return false;
    while (!done) {
      if (loose) {
        texts.clean(ffblk);
      } else {
        archive_calls calls(runner, ffblk.ff_dir + ffblk.ff_name, held_setting(ffblk), out, err);
        run_pass(rules, frame, calls, *ending, other_format_of(ffblk));
      }
      done = find_next_archive(ffblk, work);
    }
    flushed = texts.flush() && flushed;
    return true;
  };
  bool sound = true;
  if (cmd.recursive)
    sound = walk_area(parts.dir, visit);
  else
    visit(parts.dir, {});
  if (top == search_start::refused) return 1;
  // A directory that is not there gets its one line and no summary that
  // would say otherwise; the plain run still ends with its credits.
  if (top == search_start::unreadable) {
    if (cmd.mode == run_mode::clean) ending->finish();
    platform::flush_stdout();
    return unreadable_directory_status(cmd.mode);
  }
  ending->finish();
  platform::flush_stdout();
  if (!flushed) return 1;
  if ((!sound || held_elsewhere) && cmd.mode != run_mode::clean) return 1;
  return ending->status();
}
