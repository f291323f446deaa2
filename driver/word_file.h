#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clean/word_list.h"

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

// The word list of a run: the file it came from and what the file holds,
// or no file and the built-in entries.
struct run_words {
  std::optional<std::string> path;
  word_file file;

  std::vector<word_entry> entries() const {
    return path ? entries_in_effect(file) : builtin_entries();
  }
};

// Finds the word file and reads and checks it whole. A file that is not
// there, or stands in a folder that this user may not look into, is passed
// over, except the one that DIZSCRUB_TAGS names; any other fault (a file
// that is there but cannot be read, is no regular file, or is bad) refuses
// it. Gives the word list, or the refusal as one line without
// its line end ("FILE:LINE: what is wrong" where a line is to blame).
struct word_file_result {
  std::optional<run_words> words;
  std::string refusal;
};
word_file_result read_run_words(const word_file_places& places);

// The same for the run, from the environment; a refusal is printed on
// standard error, and nothing is returned.
std::optional<run_words> words_for_run();
