#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "clean/word_entry.h"
#include "driver/error_line.h"

// Everything the tool prints for the sysop to read goes through here: the
// listings and summaries of --dry-run and the other runs that show what
// they found, the lines of --tags, and the one-line refusals and warnings
// on standard error.
class printer {
 public:
  // Whether the terminal takes UTF-8, from the locale.
  printer();
  explicit printer(bool utf8) : utf8_(utf8) {}

  bool utf8() const { return utf8_; }

  // A piece of a description or comment on one line (a line feed at its
  // end left off), with nothing in it that a terminal would obey: where the
  // locale is UTF-8, the CP437 upper half as its Unicode characters and the
  // control bytes as \xHH, the backslash as \\; otherwise escaped as
  // everything printed from an archive is (platform/printable.h), its bytes
  // from 80h on as \xHH.
  std::string text(std::string_view cp437) const;

  // A file name on one line, escaped as everything printed from an archive
  // is (a name is no CP437 text).
  static std::string path(std::string_view name);

  // As text() and path(), for lines the sysop may take into a word file
  // unread: where the locale is not UTF-8, every byte from 80h on as \xHH
  // as well, since a character's UTF-8 bytes can hold one from 80h to 9Fh,
  // which a terminal that takes eight-bit controls obeys.
  std::string strict_text(std::string_view cp437) const;
  std::string strict_path(std::string_view name) const;

  // An entry as a word-file line, which reads back as the same entry.
  std::string word_line(const word_entry& e) const;

  // Lines on standard output; false when they could not be written.
  bool out(std::string_view lines) const;

 private:
  bool utf8_;
};

// The listing lines of an archive's dropped pieces, as the runs that show
// what they drop gather them while a pass goes on: "- PIECE" for the
// description's, "- comment: PIECE" for the comment's. Each kind of text
// keeps its first pieces only, up to `max_lines` lines or `max_bytes`
// bytes, and then counts the rest for one line "- ... and N more pieces",
// so that neither the run's memory nor its mail grows with an upload.
class dropped_lines {
 public:
  static constexpr std::size_t max_lines = 100;
  static constexpr std::size_t max_bytes = 64 * 1024;

  void add(const printer& print, text_kind kind, std::string_view piece);
  // The lines of the description's pieces (the other descriptions' are
  // heard among them) and of the comment's, each with its last line.
  std::string description() const { return description_.lines(); }
  std::string comment() const { return comment_.lines(); }
  void clear() {
    description_ = {};
    comment_ = {};
  }

 private:
  struct bounded {
    std::string text;
    std::size_t lines_kept = 0;
    std::size_t more = 0;
    std::string lines() const;
  };
  bounded description_, comment_;
};

// A number with its noun for a summary line: "1 archive", "2 archives".
std::string count(std::size_t n, const char* one, const char* many);

// One line on standard error: "dizscrub: ARCHIVE: WHAT is left as it was:
// WHY", the archive's path escaped as everything printed from an archive.
void say_left_as_it_was(const std::string& archive, std::string_view what, std::string_view why);
// The same for several things: "WHAT are left as they were: WHY".
void say_left_as_they_were(const std::string& archive, std::string_view what, std::string_view why);
