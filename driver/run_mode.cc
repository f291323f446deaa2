#include "driver/run_mode.h"

#include <cstring>

command read_command(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--tags") == 0) return {run_mode::list_tags, nullptr};
  if (argc == 3 && std::strcmp(argv[1], "--dry-run") == 0) {
    if (argv[2][0] == '\0') return {run_mode::usage, nullptr};
    return {run_mode::dry_run, argv[2]};
  }
  if (argc < 2 || argv[1][0] == '\0') return {run_mode::usage, nullptr};
  return {run_mode::clean, argv[1]};
}

int unreadable_directory_status(run_mode mode) {
  switch (mode) {
    case run_mode::clean:
      return 0;
    case run_mode::dry_run:
      return 1;
    case run_mode::usage:
    case run_mode::list_tags:
      break;
  }
  return 0;
}
