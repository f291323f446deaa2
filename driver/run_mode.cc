#include "driver/run_mode.h"

#include <cstring>
#include <string>
#include <utility>

#include "driver/error_line.h"

namespace {

constexpr char recursive_option[] = "--recursive";

bool is(const char* word, const char* option) { return std::strcmp(word, option) == 0; }

}  // namespace

command read_command(int argc, char** argv) {
  if (argc == 2 && is(argv[1], "--tags")) return {run_mode::list_tags, nullptr};
  static constexpr struct {
    const char* option;
    run_mode mode;
  } with_filespec[] = {{"--dry-run", run_mode::dry_run},
                       {"--suggest", run_mode::suggest},
                       {"--batch", run_mode::batch},
                       {"--text", run_mode::text}};
  if (argc < 2) return {run_mode::usage, nullptr};
  run_mode mode = run_mode::clean;
  int at = 1;
  for (const auto& o : with_filespec) {
    if (is(argv[1], o.option)) {
      mode = o.mode;
      at = 2;
    }
  }
  bool recursive = false;
  if (at < argc && is(argv[at], recursive_option)) {
    recursive = true;
    ++at;
  }
  // The plain run as ever: its first argument, whatever follows.
  if (mode == run_mode::clean && !recursive) {
    if (argv[1][0] == '\0') return {run_mode::usage, nullptr};
    return {run_mode::clean, argv[1]};
  }
  if (at >= argc || argv[at][0] == '\0') return {run_mode::usage, nullptr};
  if (argc - at > 1) return {run_mode::misuse, nullptr, recursive, argv[1]};
  return {mode, argv[at], recursive};
}

int refuse_expanded(const command& cmd) {
  const std::string option = cmd.option ? cmd.option : "--batch";
  const std::string example =
      option == recursive_option ? option : option + (cmd.recursive ? " --recursive" : "");
  print_error("more than one file specification: the shell expanded it; quote it, as in dizscrub " +
              example + " '/srv/files/*.ZIP'");
  return 1;
}

int unreadable_directory_status(run_mode mode) {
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
