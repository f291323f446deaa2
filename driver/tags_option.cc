/*
 * Writes the rules of a run back out as word-file text. tags_listing builds one string: with no
 * path it holds just the built-in entries, otherwise the file's settings, member lines, entries
 * and sections in that order, and print_tags hands it to the printer in a single call.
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
      // The longest line is 15 + 8 + 1 + 20 + 1 = 45 characters, a 64-bit size having at most 20
      // digits, so 64 bytes hold it with its terminating NUL.
      std::snprintf(line, sizeof line, "strip-file-crc %08" PRIX32 " %" PRIu64 "\n", e.crc, e.size);
      out += line;
    }
  }
  return out;
}

}  // namespace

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
  // The settings, but include-defaults, which stands by the built-in
  // entries it takes in.
  for (const grammar_row& r : word_grammar()) {
    if (r.what != grammar_row::makes::setting || r.setting == word_setting::include_defaults ||
        !setting_of(f, r.setting))
      continue;
    out += "# " + std::string(r.listing) + "\n" + std::string(r.keyword) + "\n";
  }
  out += member_lines(f.members);
  add(f.entries, section::all);
  if (f.include_defaults) {
    // The keyword itself is not written: the built-in entries follow in full, and reading both
    // back would take them in twice.
    out += "# " + std::string(row_of(word_setting::include_defaults).listing) + "\n";
    add(builtin_entries(), section::all);
  }
  // These come last because a section line governs the entries after it; a section without entries
  // gets no line.
  for (section where : {section::descriptions, section::comments}) {
    bool any = false;
    for (const word_entry& e : f.entries) any = any || e.where == where;
    if (!any) continue;
    out += std::string(section_line(where)) + "\n";
    add(f.entries, where);
  }
  if (f.entries.empty() && !f.include_defaults) out += "# no entries: no piece is a tag\n";
  return out;
}

int print_tags(const run_words& words, const printer& print) {
  return print.out(tags_listing(words, print)) ? 0 : 1;
}
