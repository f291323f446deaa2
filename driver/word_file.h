#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clean/text_rules.h"
#include "clean/word_entry.h"
#include "clean/word_grammar.h"

// The sysop's word file: where it is found, what it says (its grammar is
// clean/word_grammar.h), and the rules it makes, all read and checked
// before the first archive.

// Reads the text of a word file, whose description lines may not name the
// run's work files. Fills file and gives nothing when the whole text is good;
// otherwise the first fault, and file is not to be used.
std::optional<word_file_error> parse_word_file(std::string_view text, word_file& file);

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
