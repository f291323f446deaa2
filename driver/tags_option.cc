#include "driver/tags_option.h"

std::string tags_listing(const run_words& words, const printer& print) {
  std::string out;
  auto add = [&](const std::vector<word_entry>& entries, section where) {
    for (const word_entry& e : entries) {
      if (e.where == where) out += print.word_line(e);
    }
  };
  if (!words.path) {
    out += "# built in\n";
    add(builtin_entries(), section::all);
    return out;
  }
  const word_file& f = words.file;
  out += "# from " + *words.path + "\n";
  if (f.comments) out += "# archive comments are cleaned too\ncomments\n";
  if (f.settings.tidy) out += "# frames and blank lines go with what is dropped\ntidy\n";
  if (f.settings.untouched) out += "# a text that loses nothing keeps its bytes\nuntouched\n";
  add(f.entries, section::all);
  if (f.include_defaults) {
    out += "# built in, taken in by include-defaults\n";
    add(builtin_entries(), section::all);
  }
  for (auto [where, line] : {std::pair{section::descriptions, "[descriptions]\n"},
                             std::pair{section::comments, "[comments]\n"}}) {
    bool any = false;
    for (const word_entry& e : f.entries) any = any || e.where == where;
    if (!any) continue;
    out += line;
    add(f.entries, where);
  }
  if (f.entries.empty() && !f.include_defaults) out += "# no entries: no piece is a tag\n";
  return out;
}

int print_tags(const run_words& words, const printer& print) {
  return print.out(tags_listing(words, print)) ? 0 : 1;
}
