#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clean/member_rules.h"
#include "clean/text_rules.h"
#include "clean/word_entry.h"

// The grammar of the sysop's word file, in one table: every keyword a line
// may begin with, what it makes (an entry of a kind, a setting, a line on
// the archive's members), what follows it, where it applies and the line
// the help gives it. The parser, --tags and --help all read this table, so
// a new keyword is one row here and one case in each switch over its kind.
//
// One entry a line: a keyword, one space or tab, and its argument to the
// end of the line, as it stands. A TEXT that is valid UTF-8 with characters
// beyond ASCII is taken in code page 437, in which descriptions are
// written; any other TEXT is taken byte for byte. A pattern stays as
// written (it is matched against the piece as Unicode text). A line
// "[descriptions]", "[comments]" or "[all]" says where the entries after it
// apply; a file starts in [all]. Settings stand alone on their lines and
// apply wherever they stand; so do the lines on the archive's members.
// Blank lines and lines whose first byte after leading spaces and tabs is
// '#' are comments; a line may end in CR LF.

// The settings a word file can turn on, each alone on its line.
enum class word_setting { include_defaults, comments, tidy, untouched };

// The lines on the archive's members, which apply in every section.
enum class member_keyword { strip_file, strip_file_crc, description };

struct grammar_row {
  std::string_view keyword;
  enum class makes { entry, setting, member } what;
  word_kind kind;             // for an entry
  word_setting setting;       // for a setting
  member_keyword member;      // for a member line
  std::string_view argument;  // what follows the keyword; empty for a setting
  bool sectioned;             // it applies only where its section says
  std::string_view help;      // what it does, for --help (one line)
  std::string_view listing;   // for a setting: the comment --tags writes above it
};

// Every row, entries first in the order of word_kind, then the settings,
// then the member lines.
std::span<const grammar_row> word_grammar();

// The row of an entry kind, and of a setting.
const grammar_row& row_of(word_kind kind);
const grammar_row& row_of(word_setting setting);
const grammar_row* find_row(std::string_view keyword);

// An entry kind that is a regular expression, matched against the piece as
// Unicode text, rather than a CP437 text.
bool is_pattern(word_kind kind);

// The section lines, as a word file writes them.
std::string_view section_line(section where);

// What a word file says.
struct word_file {
  std::vector<word_entry> entries;  // the file's own, in its order, each with its line
  bool include_defaults = false;    // the built-in entries are taken in too
  bool comments = false;            // archive comments are cleaned as well
  rule_settings settings;
  member_rules members;  // strip-file, strip-file-crc and description lines
  // The entries the file holds commented out ("# strip TEXT", "# strip-file-crc
  // CRC SIZE"): suggestions the sysop has settled and left out, which a later
  // --suggest is not to offer again. They take no part in the rules.
  std::vector<word_entry> settled;
  member_rules settled_members;
};

// The setting's value in a word file.
bool& setting_of(word_file& file, word_setting setting);
bool setting_of(const word_file& file, word_setting setting);

// What is wrong with a word file, and on which line (counted from 1).
struct word_file_error {
  std::size_t line;
  std::string what;
};

// Reads the text of a word file; `reserved` are names a description line may
// not take (the run's work files). Fills file and gives nothing when the
// whole text is good; otherwise the first fault, and file is not to be used.
std::optional<word_file_error> parse_word_text(std::string_view text,
                                               std::span<const std::string_view> reserved,
                                               word_file& file);

// The entries that a word file puts in effect: its own, then the built-in
// ones when it takes them in.
std::vector<word_entry> entries_in_effect(const word_file& file);

// What a run's words hold, in effect or commented out, which --suggest is
// not to offer again: the entries' texts and the contents that
// strip-file-crc entries name.
struct held_words {
  std::vector<word_entry> entries;
  std::vector<file_entry> files;
};

// Those of a word file; of the built-in entries where the run has none.
held_words held_by(const word_file* file);

// One entry as a word file line, with its line feed; its CP437 text in
// UTF-8 when `utf8`, byte for byte otherwise. Either reads back as the
// same entry.
std::string entry_line(const word_entry& entry, bool utf8);

// The help's lines on the word file's keywords, one a keyword, from the table.
std::string grammar_help();
