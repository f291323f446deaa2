/*
 * Parses the text of a word file line by line into a word_file, and turns entries back into lines
 * and the table into help text. parse_word_text cuts the text into lines and hands them in order
 * to parse_line, because parse_state carries the current section from one line to the next.
 * parse_line finds the keyword's row and passes its argument to entry_text or parse_member_line,
 * or turns on a flag through setting_of. Comment lines go to note_settled, which stores
 * suggestions apart and cannot refuse the file. The checkers give a message on failure and nothing
 * on success.
 */
#include "clean/word_grammar.h"

#include <cstdio>

#include "clean/ascii.h"
#include "clean/tag_filter.h"
#include "platform/cp437.h"

namespace {

using makes = grammar_row::makes;

// Entries in the order of word_kind, so that row_of(kind) is one look-up;
// a test holds the order.
// clang-format off
constexpr grammar_row rows[] = {
    {"strip", makes::entry, word_kind::strip, {}, {}, "TEXT", true,
     "drops a piece that holds TEXT anywhere", {}},
    {"keep", makes::entry, word_kind::keep, {}, {}, "TEXT", true,
     "keeps a piece that holds TEXT, whatever else it holds", {}},
    {"strip-word", makes::entry, word_kind::strip_word, {}, {}, "TEXT", true,
     "as strip, where TEXT stands as a whole word", {}},
    {"keep-word", makes::entry, word_kind::keep_word, {}, {}, "TEXT", true,
     "as keep, where TEXT stands as a whole word", {}},
    {"strip-block", makes::entry, word_kind::strip_block, {}, {}, "TEXT", true,
     "drops the block holding TEXT, between blank lines", {}},
    {"strip-pattern", makes::entry, word_kind::strip_pattern, {}, {}, "RE", true,
     "drops a piece the regular expression (RE2) finds", {}},
    {"keep-pattern", makes::entry, word_kind::keep_pattern, {}, {}, "RE", true,
     "keeps a piece the regular expression finds", {}},
    {"strip-edge-block", makes::entry, word_kind::strip_edge_block, {}, {}, "RE", true,
     "drops a text's first or last block if RE is in it", {}},
    {"include-defaults", makes::setting, {}, word_setting::include_defaults, {}, {}, false,
     "takes the built-in entries in as well", "built in, taken in by include-defaults"},
    {"comments", makes::setting, {}, word_setting::comments, {}, {}, false,
     "cleans each archive's ZIP comment too", "archive comments are cleaned too"},
    {"tidy", makes::setting, {}, word_setting::tidy, {}, {}, false,
     "frames and blank lines go with what is dropped",
     "frames and blank lines go with what is dropped"},
    {"untouched", makes::setting, {}, word_setting::untouched, {}, {}, false,
     "a text that loses nothing keeps its bytes", "a text that loses nothing keeps its bytes"},
    {"strip-file", makes::member, {}, {}, member_keyword::strip_file, "PATTERN", false,
     "removes members whose name matches (DOS wildcards)", {}},
    {"strip-file-crc", makes::member, {}, {}, member_keyword::strip_file_crc, "CRC SIZE", false,
     "removes members of exactly that content", {}},
    {"description", makes::member, {}, {}, member_keyword::description, "NAME", false,
     "another description member, cleaned as FILE_ID.DIZ", {}},
};
// clang-format on

constexpr struct {
  std::string_view line;
  section where;
} section_lines[] = {
    {"[all]", section::all},
    {"[descriptions]", section::descriptions},
    {"[comments]", section::comments},
};

// A pattern may be longer than a piece: it says more than the text it finds.
constexpr std::size_t max_pattern = 1024;

// The keyword as the sysop wrote it, for the refusal: control bytes shown
// as '?', and cut short.
std::string quoted(std::string_view word) {
  // Counted in bytes: a word of 30 bytes shows its first 24 and then "...", while one of exactly
  // 24 is shown whole.
  constexpr std::size_t shown = 24;
  std::string out = "\"";
  for (char c : word.substr(0, shown)) {
    out += is_ascii_control(static_cast<unsigned char>(c)) ? '?' : c;
  }
  if (word.size() > shown) out += "...";
  return out + "\"";
}

// Pads to at least four hex digits, so the euro sign gives U+20AC and a character past U+FFFF
// gives five or more. The longest result, "U+" with eight digits and the ending null, takes 11 of
// the 16 bytes.
std::string code_point(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

using why = std::optional<std::string>;

// A line on the archive's members: nothing when it is good, what is wrong
// with it when not.
why parse_member_line(member_keyword keyword, std::string_view name, std::string_view text,
                      std::size_t number, std::span<const std::string_view> reserved,
                      member_rules& members) {
  if (text.empty()) return std::string(name) + " without a text";
  if (text.find('\r') != std::string_view::npos) return "a carriage return in the text";
  switch (keyword) {
    case member_keyword::strip_file:
    case member_keyword::strip_file_crc: {
      // The limit is tested before the text is parsed, so a line past it gets this message even
      // when its text is malformed too. Both kinds of file entry count towards the one limit.
      if (members.files.size() == max_entries)
        return "more than " + std::to_string(max_entries) + " entries on members";
      file_entry e;
      e.line = number;
      if (keyword == member_keyword::strip_file) {
        if (auto bad = check_file_pattern(text)) return bad;
        e.pattern = text;
      } else {
        e.kind = file_entry::by::content;
        if (auto bad = parse_content_text(text, e)) return bad;
      }
      // Reached only once the text has passed its check, so a refused line leaves members as it
      // was. note_settled relies on this when it ignores the result.
      members.files.push_back(std::move(e));
      return std::nullopt;
    }
    case member_keyword::description: {
      if (auto bad = check_description_name(text, reserved)) return bad;
      // Asked before the limit, so a repeated name is reported as a repeat even when the list is
      // full.
      if (members.is_description(text))
        return "description " + std::string(text) + " is given twice";
      if (members.descriptions.size() == max_descriptions)
        return "more than " + std::to_string(max_descriptions) + " description names";
      members.descriptions.emplace_back(text);
      return std::nullopt;
    }
  }
  // Each case above returns, so only a value outside the enum gets here.
  return std::nullopt;
}

// An entry's text: nothing wrong, and bytes filled; or what is wrong.
why entry_text(word_kind kind, std::string_view name, std::string_view text, std::string& bytes) {
  if (text.empty()) return std::string(name) + " without a text";
  // Carriage returns are dropped from a description before its pieces are
  // judged, so a text holding one could never match.
  if (text.find('\r') != std::string_view::npos)
    return "a carriage return in the text, which no piece holds";
  // The text as written is the starting value, which stands for a pattern and for a text that the
  // conversion below gives nothing for.
  bytes = std::string(text);
  if (!is_pattern(kind)) {
    if (auto cp437 = platform::cp437_of_utf8(text)) {
      if (cp437->missing)
        return "the character " + code_point(*cp437->missing) + " in the text, which code page " +
               "437 and so no description has";
      bytes = std::move(cp437->bytes);
    }
  }
  // Measured after the conversion: 40 letters é are 80 bytes in UTF-8 but count as 40 here, one
  // byte each in code page 437.
  const std::size_t limit = is_pattern(kind) ? max_pattern : max_text;
  if (bytes.size() > limit)
    return "a text of " + std::to_string(bytes.size()) + " bytes, longer than " +
           std::to_string(limit);
  return std::nullopt;
}

// What parse_line needs beyond the line itself. It refers to the caller's word_file and does not
// own it, so the results are written straight into that object.
struct parse_state {
  word_file& file;
  std::span<const std::string_view> reserved;
  section where = section::all;
};

// A keyword and what follows its one space or tab.
struct split_line {
  std::string_view name, text, rest;
};

// Only one blank is taken as the separator: "strip  ab", with two spaces, gives name "strip", text
// " ab" and rest "  ab". A keyword with nothing after it gives empty text and rest. The parts are
// views into line and hold only as long as its characters do.
split_line split(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() && !is_ascii_blank(line[end])) ++end;
  return {line.substr(0, end), end < line.size() ? line.substr(end + 1) : std::string_view{},
          line.substr(end)};
}

// A comment that reads as an entry or a line on members once its "#" and
// the blanks after it are taken off: a suggestion the sysop left commented
// out. Anything else in a comment is only a comment.
void note_settled(std::string_view comment, std::size_t number, parse_state& state) {
  while (!comment.empty() && is_ascii_blank(comment.front())) comment.remove_prefix(1);
  // The caller has taken off one "#" only, so "## strip AB" yields the name "#" here, which has no
  // row, and stays a plain comment.
  const split_line s = split(comment);
  const grammar_row* row = find_row(s.name);
  if (!row) return;
  switch (row->what) {
    // A bad text or a full list drops the suggestion without a message, since a comment must not
    // make the file fail. The entry keeps the section in force where the comment stands.
    case makes::entry: {
      std::string bytes;
      if (state.file.settled.size() < max_entries && !entry_text(row->kind, s.name, s.text, bytes))
        state.file.settled.push_back({row->kind, std::move(bytes), state.where, number});
      return;
    }
    // Of the member lines, only strip-file-crc is remembered; a strip-file or description line
    // that is commented out leaves no trace.
    case makes::member:
      // A line that does not parse adds nothing, and is only a comment.
      if (row->member == member_keyword::strip_file_crc)
        (void)parse_member_line(row->member, s.name, s.text, number, state.reserved,
                                state.file.settled_members);
      return;
    case makes::setting:
      return;
  }
}

// One line without its line end: nothing when it is good, what is wrong
// with it otherwise.
why parse_line(std::string_view line, std::size_t number, parse_state& state) {
  std::size_t start = 0;
  while (start < line.size() && is_ascii_blank(line[start])) ++start;
  // Only the blanks in front go. Those at the end stay, because they belong to an entry's text:
  // "strip AB " looks for AB with a space after it.
  line.remove_prefix(start);
  if (line.empty()) return std::nullopt;
  if (line.front() == '#') {
    note_settled(line.substr(1), number, state);
    return std::nullopt;
  }

  // No keyword begins with "[", so such a line is either a section line or refused. Blanks after
  // the bracket are allowed, but the match is exact: "[All]" is unknown.
  if (line.front() == '[') {
    std::string_view trimmed = line;
    while (!trimmed.empty() && is_ascii_blank(trimmed.back())) trimmed.remove_suffix(1);
    for (const auto& s : section_lines) {
      if (trimmed == s.line) {
        // Holds for the entries that follow, until another section line; entries already stored
        // keep the section they were given.
        state.where = s.where;
        return std::nullopt;
      }
    }
    return "unknown section " + quoted(trimmed) + " (there are [descriptions], [comments], [all])";
  }

  const split_line s = split(line);
  const grammar_row* row = find_row(s.name);
  if (!row) return "unknown keyword " + quoted(s.name);
  switch (row->what) {
    case makes::member:
      return parse_member_line(row->member, s.name, s.text, number, state.reserved,
                               state.file.members);
    case makes::setting:
      // Blanks after a setting are accepted, anything else is not: "tidy  " passes and "tidy on"
      // is refused. Giving a setting twice is harmless.
      for (char c : s.rest) {
        if (!is_ascii_blank(c)) return std::string(s.name) + " stands alone on its line";
      }
      setting_of(state.file, row->setting) = true;
      return std::nullopt;
    case makes::entry: {
      std::string bytes;
      if (auto bad = entry_text(row->kind, s.name, s.text, bytes)) return bad;
      // Only the file's own live entries count here; settled ones have their own count, and the
      // built-in ones are added later, in entries_in_effect.
      if (state.file.entries.size() == max_entries)
        return "more than " + std::to_string(max_entries) + " entries";
      state.file.entries.push_back({row->kind, std::move(bytes), state.where, number});
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::span<const grammar_row> word_grammar() { return rows; }

// The kind's number is the index, so a row put before or among the entry rows without the same
// change in word_kind would give the wrong row for the kinds after it.
const grammar_row& row_of(word_kind kind) { return rows[static_cast<std::size_t>(kind)]; }

const grammar_row& row_of(word_setting setting) {
  for (const grammar_row& r : rows) {
    // The test of what is needed: entry and member rows leave setting at its zero value, which is
    // include_defaults, so without it the first row, "strip", would answer for that setting.
    if (r.what == makes::setting && r.setting == setting) return r;
  }
  return rows[0];  // every setting has its row; a test holds it
}

// Compares the whole keyword, case included, so "Strip" is not found. The pointer is into the
// static table and stays good for the whole run.
const grammar_row* find_row(std::string_view keyword) {
  for (const grammar_row& r : rows) {
    if (r.keyword == keyword) return &r;
  }
  return nullptr;
}

// Decides three things together: whether a text is converted to code page 437, which length limit
// it has, and whether entry_line may convert it back.
bool is_pattern(word_kind kind) {
  switch (kind) {
    case word_kind::strip_pattern:
    case word_kind::keep_pattern:
    case word_kind::strip_edge_block:
      return true;
    case word_kind::strip:
    case word_kind::keep:
    case word_kind::strip_word:
    case word_kind::keep_word:
    case word_kind::strip_block:
      return false;
  }
  return false;
}

std::string_view section_line(section where) {
  for (const auto& s : section_lines) {
    if (s.where == where) return s.line;
  }
  return "[all]";
}

// Gives a reference so that the parser can turn the setting on in place. tidy and untouched live
// in file.settings, the other two in the file itself. The const overload below must map each
// setting to the same field.
bool& setting_of(word_file& file, word_setting setting) {
  switch (setting) {
    case word_setting::include_defaults:
      return file.include_defaults;
    case word_setting::comments:
      return file.comments;
    case word_setting::tidy:
      return file.settings.tidy;
    case word_setting::untouched:
      return file.settings.untouched;
  }
  return file.include_defaults;
}

bool setting_of(const word_file& file, word_setting setting) {
  switch (setting) {
    case word_setting::include_defaults:
      return file.include_defaults;
    case word_setting::comments:
      return file.comments;
    case word_setting::tidy:
      return file.settings.tidy;
    case word_setting::untouched:
      return file.settings.untouched;
  }
  return false;
}

std::optional<word_file_error> parse_word_text(std::string_view text,
                                               std::span<const std::string_view> reserved,
                                               word_file& file) {
  // Clears what an earlier parse left, so that its entries do not mix with the new ones.
  file = {};
  parse_state state{file, reserved};
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // The last line may lack a line feed. Then the rest is dropped whole, as lf + 1 would wrap
    // round to 0 and the loop would not end.
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    // Takes off one carriage return only; a second one stays in the line, and an entry's text that
    // holds it is refused.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto what = parse_line(line, number, state))
      return word_file_error{number, std::move(*what)};
  }
  return std::nullopt;
}

std::vector<word_entry> entries_in_effect(const word_file& file) {
  std::vector<word_entry> all = file.entries;
  if (file.include_defaults) {
    // The loop runs over a vector returned by value, so its strings can be moved out. Entries that
    // the file also gives itself are not filtered out.
    for (word_entry& e : builtin_entries()) all.push_back(std::move(e));
  }
  return all;
}

held_words held_by(const word_file* file) {
  // Without a word file there are no member lines either, so the list of files is empty.
  if (!file) return {builtin_entries(), {}};
  held_words held{entries_in_effect(*file), {}};
  held.entries.insert(held.entries.end(), file->settled.begin(), file->settled.end());
  for (const member_rules* m : {&file->members, &file->settled_members}) {
    for (const file_entry& e : m->files) {
      // Only entries made by strip-file-crc are taken; a strip-file pattern names no content to
      // compare with.
      if (e.kind == file_entry::by::content) held.files.push_back(e);
    }
  }
  return held;
}

std::string entry_line(const word_entry& entry, bool utf8) {
  // A pattern is stored as it was written, not in code page 437, so converting it would garble its
  // characters beyond ASCII. A plain text's é is the byte 0x82 here and comes out as the two bytes
  // of UTF-8.
  const bool convert = utf8 && !is_pattern(entry.kind);
  return std::string(row_of(entry.kind).keyword) + " " +
         (convert ? platform::utf8_of_cp437(entry.text) : entry.text) + "\n";
}

std::string grammar_help() {
  std::string out;
  makes last = makes::entry;
  for (const grammar_row& r : rows) {
    // last starts out equal to the first row's group, so the first heading needs its own test. The
    // others come where the group changes, which gives one heading a group only while the table
    // keeps its rows grouped.
    if (&r == rows || r.what != last) {
      out += r.what == makes::entry ? "Entries, each applying where the last section line says:\n"
             : r.what == makes::setting ? "Settings, each alone on its line:\n"
                                        : "On the archive's members, in every section:\n";
      last = r.what;
    }
    std::string left = "  " + std::string(r.keyword);
    if (!r.argument.empty()) left += " " + std::string(r.argument);
    // Help starts at column 26, or one space after a longer left part. "  strip-file-crc CRC SIZE"
    // is 25 characters, so it gets exactly one space.
    left.resize(std::max<std::size_t>(left.size() + 1, 26), ' ');
    out += left + std::string(r.help) + "\n";
  }
  return out;
}
