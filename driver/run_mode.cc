#include "driver/run_mode.h"

#include <cstring>
#include <utility>

command read_command(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--tags") == 0) return {run_mode::list_tags, nullptr};
  for (const auto& [option, mode] :
       {std::pair{"--dry-run", run_mode::dry_run}, std::pair{"--suggest", run_mode::suggest}}) {
    if (argc != 3 || std::strcmp(argv[1], option) != 0) continue;
    if (argv[2][0] == '\0') return {run_mode::usage, nullptr};
    return {mode, argv[2]};
  }
  if (argc < 2 || argv[1][0] == '\0') return {run_mode::usage, nullptr};
  return {run_mode::clean, argv[1]};
}

int unreadable_directory_status(run_mode mode) {
  switch (mode) {
    case run_mode::clean:
      return 0;
    case run_mode::dry_run:
    case run_mode::suggest:
      return 1;
    case run_mode::usage:
    case run_mode::list_tags:
      break;
  }
  return 0;
}
