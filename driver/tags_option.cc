#include "driver/tags_option.h"

#include <unistd.h>

#include "platform/fd.h"

std::string tags_listing(const run_words& words) {
  std::string out;
  auto add = [&out](const std::vector<word_entry>& entries) {
    for (const word_entry& e : entries) out += entry_line(e);
  };
  if (!words.path) {
    out += "# built in\n";
    add(builtin_entries());
    return out;
  }
  out += "# from " + *words.path + "\n";
  if (words.file.comments) out += "# archive comments are cleaned too\ncomments\n";
  add(words.file.entries);
  if (words.file.include_defaults) {
    out += "# built in, taken in by include-defaults\n";
    add(builtin_entries());
  } else if (words.file.entries.empty()) {
    out += "# no entries: no piece is a tag\n";
  }
  return out;
}

int print_tags(const run_words& words) {
  const std::string text = tags_listing(words);
  return platform::write_all(STDOUT_FILENO, text.data(), text.size()) ? 0 : 1;
}
