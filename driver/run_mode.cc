/*
 * Maps the command line to a mode and gives the exit status for an unreadable directory. The
 * filespec returned points into argv, so it is not to be freed.
 */
#include "driver/run_mode.h"

#include <cstring>
#include <utility>

command read_command(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--tags") == 0) return {run_mode::list_tags, nullptr};
  static constexpr struct {
    const char* option;
    run_mode mode;
  } with_filespec[] = {{"--dry-run", run_mode::dry_run},
                       {"--suggest", run_mode::suggest},
                       {"--batch", run_mode::batch},
                       {"--text", run_mode::text}};
  for (const auto& o : with_filespec) {
    // The count is part of the match: --dry-run alone has argc 2, falls through the loop and
    // becomes the filespec of a clean.
    if (argc != 3 || std::strcmp(argv[1], o.option) != 0) continue;
    if (argv[2][0] == '\0') return {run_mode::usage, nullptr};
    return {o.mode, argv[2]};
  }
  if (argc < 2 || argv[1][0] == '\0') return {run_mode::usage, nullptr};
  return {run_mode::clean, argv[1]};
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
    // These modes carry no filespec, so no directory can fail.
    case run_mode::usage:
    case run_mode::list_tags:
      break;
  }
  return 0;
}
