#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clean/text_rules.h"
#include "clean/word_entry.h"

// The sysop's word file: where it is found, what it says, and the rules it
// makes, all read and checked before the first archive.
//
// One entry a line: a keyword, one space or tab, and TEXT to the end of the
// line, as it stands: "strip", "keep", "strip-word", "keep-word",
// "strip-block", "strip-pattern" and "keep-pattern". A TEXT that is valid
// UTF-8 with characters beyond ASCII is taken in code page 437, in which
// descriptions are written; any other TEXT is taken byte for byte. A
// pattern stays as written (it is matched against the piece as Unicode
// text). A line "[descriptions]", "[comments]" or "[all]" says where the
// entries after it apply; a file starts in [all]. The settings
// "include-defaults", "comments", "tidy" and "untouched" stand alone on
// their lines and apply wherever they stand. So do the entries on the
// archive's members, "strip-file PATTERN" (DOS wildcards against a stored
// name) and "strip-file-crc CRC SIZE" (a member of exactly that content),
// and the setting "description NAME", which names another description
// member to clean as FILE_ID.DIZ is (a few at most). Blank lines and lines whose
// first byte after leading spaces and tabs is '#' are ignored; a line may
// end in CR LF.
struct word_file {
  std::vector<word_entry> entries;  // the file's own, in its order, each with its line
  bool include_defaults = false;    // the built-in entries are taken in too
  bool comments = false;            // archive comments are cleaned as well
  rule_settings settings;
  member_rules members;  // strip-file, strip-file-crc and description lines
};

// What is wrong with a word file, and on which line (counted from 1).
struct word_file_error {
  std::size_t line;
  std::string what;
};

// Reads the text of a word file. Fills file and gives nothing when the whole
// text is good; otherwise the first fault, and file is not to be used.
std::optional<word_file_error> parse_word_file(std::string_view text, word_file& file);

// The entries that a word file puts in effect: its own, then the built-in
// ones when it takes them in.
std::vector<word_entry> entries_in_effect(const word_file& file);

// One entry as a word file line, with its line feed; its CP437 text in
// UTF-8 when `utf8`, byte for byte otherwise. Either reads back as the
// same entry.
std::string entry_line(const word_entry& entry, bool utf8);

// Where a sysop's word file is looked for: the file that DIZSCRUB_TAGS
// names, when it is set and not empty; otherwise dizscrub/tags under
// XDG_CONFIG_HOME (or .config under HOME), then the system's file. A
// directory that is not absolute is never looked in, so that a run from a
// file area cannot pick up a word file planted there.
struct word_file_places {
  const char* named = nullptr;        // DIZSCRUB_TAGS
  const char* config_home = nullptr;  // XDG_CONFIG_HOME
  const char* home = nullptr;         // HOME
  std::string system = "/etc/dizscrub/tags";
};

word_file_places word_file_places_from_environment();

// The words of a run: the file they came from and what it says (no file:
// the built-in entries), and the rules compiled from them, which the run
// hands down to every pass.
struct run_words {
  std::optional<std::string> path;
  word_file file;
  run_rules rules;
};

// Finds the word file, reads and checks it whole and compiles its rules. A
// file that is not there, or stands in a folder that this user may not look
// into, is passed over, except the one that DIZSCRUB_TAGS names; any other
// fault (a file that is there but cannot be read, is no regular file, or is
// bad) refuses it. Gives the words, or the refusal as one line without its
// line end ("FILE:LINE: what is wrong" where a line is to blame).
struct word_file_result {
  std::optional<run_words> words;
  std::string refusal;
};
word_file_result read_run_words(const word_file_places& places);

// The same for the run, from the environment; a refusal is printed on
// standard error, and nothing is returned.
std::optional<run_words> words_for_run();
