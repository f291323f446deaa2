/*
 * Builds the rules in effect as word-file text and prints it. The text is assembled whole before
 * the single write, and its order matters: a section line governs the entries after it, so
 * settings, member lines and entries for all texts come before the first one.
 */
#include "driver/tags_option.h"

#include <cinttypes>
#include <cstdio>

namespace {

// The members' lines: the other descriptions, then the entries that remove
// members, in their order.
std::string member_lines(const member_rules& m) {
  std::string out;
  if (!m.descriptions.empty()) out += "# other descriptions, cleaned as FILE_ID.DIZ is\n";
  for (const std::string& d : m.descriptions) out += "description " + d + "\n";
  if (!m.files.empty()) out += "# files that boards add, removed from the archives\n";
  for (const file_entry& e : m.files) {
    if (e.kind == file_entry::by::name) {
      out += "strip-file " + e.pattern + "\n";
    } else {
      char line[64];
      // The checksum is padded to eight digits, so 1AB is written 000001AB. The longest line, with
      // a 20-digit size, takes 46 bytes with its terminator.
      std::snprintf(line, sizeof line, "strip-file-crc %08" PRIX32 " %" PRIu64 "\n", e.crc, e.size);
      out += line;
    }
  }
  return out;
}

}  // namespace

std::string tags_listing(const run_words& words, const printer& print) {
  std::string out;
  // Picks the entries of one section and keeps their order, so a section scattered over the word
  // file comes out in one run.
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
  out += member_lines(f.members);
  add(f.entries, section::all);
  // The built-in entries are written out in place of the include-defaults keyword; printing both
  // would take them in twice on reading back.
  if (f.include_defaults) {
    out += "# built in, taken in by include-defaults\n";
    add(builtin_entries(), section::all);
  }
  for (auto [where, line] : {std::pair{section::descriptions, "[descriptions]\n"},
                             std::pair{section::comments, "[comments]\n"}}) {
    bool any = false;
    // A section without entries gets no heading.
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
