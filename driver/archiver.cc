#include "driver/archiver.h"

#include "driver/drive.h"
#include "platform/process.h"

std::optional<int> run_archiver(std::string_view program, std::span<const std::string_view> args) {
  std::optional<std::string> root = drive_root();
  if (!root) return std::nullopt;
  std::size_t used = 0;
  while (used < args.size() && !args[used].empty()) ++used;
  return platform::run_program(on_drive(*root, program), args.first(used));
}
