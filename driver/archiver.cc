#include "driver/archiver.h"

#include <vector>

#include "driver/drive.h"
#include "platform/process.h"

std::optional<int> run_archiver(std::string_view program, std::span<const archiver_arg> args) {
  std::vector<std::string_view> texts, words;
  for (const archiver_arg& a : args) {
    if (a.text.empty()) break;
    texts.push_back(a.text);
    words.push_back(a.word);
  }
  if (!platform::command_tail(texts)) return std::nullopt;
  return platform::run_program(on_drive(drive_root(), program), words);
}
