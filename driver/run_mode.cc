/*
 * Sorts the command line into a run mode with its file specification, and words the refusal and
 * exit status that depend on that mode. read_command consumes leading options until a word is none
 * it still accepts, and that word is the file specification. A misused run carries its options
 * along, so that refuse_expanded can show them in its example. The file specification points into
 * argv, which must outlive the command.
 */
#include "driver/run_mode.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "driver/error_line.h"

namespace {

constexpr char recursive_option[] = "--recursive";

bool is(const char* word, const char* option) { return std::strcmp(word, option) == 0; }

}  // namespace

command read_command(int argc, char** argv) {
  // Recognised only as the sole argument: with another word after it, "--tags" is itself the file
  // specification of a plain run.
  if (argc == 2 && is(argv[1], "--tags")) return {run_mode::list_tags, nullptr};
  static constexpr struct {
    const char* option;
    run_mode mode;
  } with_filespec[] = {{"--dry-run", run_mode::dry_run},
                       {"--suggest", run_mode::suggest},
                       {"--batch", run_mode::batch},
                       {"--text", run_mode::text}};
  if (argc < 2) return {run_mode::usage, nullptr};
  // The mode's option and --recursive, in either order, before the file
  // specification.
  run_mode mode = run_mode::clean;
  const char* mode_word = nullptr;
  bool recursive = false;
  int at = 1;
  for (; at < argc; ++at) {
    if (!recursive && is(argv[at], recursive_option)) {
      recursive = true;
      continue;
    }
    const auto o = std::find_if(std::begin(with_filespec), std::end(with_filespec),
                                [&](const auto& w) { return is(argv[at], w.option); });
    // A second mode option ends the options too: "--dry-run --batch" is a dry run over a file
    // specification named "--batch".
    if (mode_word || o == std::end(with_filespec)) break;
    mode = o->mode;
    mode_word = o->option;
  }
  // The plain run as ever: its first argument, whatever follows.
  if (mode == run_mode::clean && !recursive) {
    if (argv[1][0] == '\0') return {run_mode::usage, nullptr};
    return {run_mode::clean, argv[1]};
  }
  if (at >= argc || argv[at][0] == '\0') return {run_mode::usage, nullptr};
  // For "--batch A.ZIP B.ZIP", argc is 4 and at is 2, so two words are left and the run is
  // misused.
  if (argc - at > 1) return {run_mode::misuse, nullptr, recursive, mode_word};
  return {mode, argv[at], recursive};
}

int refuse_expanded(const command& cmd) {
  // The misused run's own options, in the order the manual gives them.
  std::string example = cmd.option ? cmd.option : "";
  if (cmd.recursive)
    example += example.empty() ? recursive_option : std::string(" ") + recursive_option;
  if (example.empty()) example = "--batch";
  print_error("more than one file specification: the shell expanded it; quote it, as in dizscrub " +
              example + " '/srv/files/*.ZIP'");
  return 1;
}

int unreadable_directory_status(run_mode mode) {
  // Without a default label, a compiler that warns of unhandled enumerators points here when
  // run_mode grows.
  switch (mode) {
    case run_mode::clean:
      return 0;
    case run_mode::dry_run:
    case run_mode::batch:
    case run_mode::text:
    case run_mode::suggest:
      return 1;
    case run_mode::usage:
    case run_mode::misuse:
    case run_mode::list_tags:
      break;
  }
  return 0;
}
