#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The words that the tag test works with, as a sysop's word file gives them
// or as they are built in: each entry strips or keeps the piece that holds
// its text, anywhere or only as a whole word.
enum class word_kind { strip, keep, strip_word, keep_word };

struct word_entry {
  word_kind kind;
  std::string text;  // as written: the test folds a to z itself

  bool operator==(const word_entry&) const = default;
};

// The limits of a word file: more entries than this, or a longer text,
// refuse it. No piece is longer than a text may be.
inline constexpr std::size_t max_entries = 4096;
inline constexpr std::size_t max_text = 79;

// A word file, read whole.
struct word_file {
  std::vector<word_entry> entries;  // the file's own, in its order
  bool include_defaults = false;    // the built-in entries are taken in too
  bool comments = false;            // archive comments are cleaned as well
};

// What is wrong with a word file, and on which line (counted from 1).
struct word_file_error {
  std::size_t line;
  std::string what;
};

// The built-in entries: the strip words and the keep words, matched anywhere.
std::vector<word_entry> builtin_entries();

// Reads the text of a word file. One entry a line, "strip TEXT", "keep
// TEXT", "strip-word TEXT" or "keep-word TEXT": the keyword, one space or
// tab, and TEXT to the end of the line, as it stands. The settings
// "include-defaults" and "comments" stand alone on their lines. Blank lines and lines whose first
// byte after leading spaces and tabs is '#' are ignored; a line may end in CR LF. Fills file and
// gives nothing when the whole text is good; otherwise the first fault, and file is not to be used.
std::optional<word_file_error> parse_word_file(std::string_view text, word_file& file);

// The entries that a word file puts in effect: its own, then the built-in
// ones when it takes them in.
std::vector<word_entry> entries_in_effect(const word_file& file);

// One entry as a word file line, with its line feed.
std::string entry_line(const word_entry& entry);
