#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/search.h"

// What the runs that list an area say beside the pieces: archives of other
// formats, the reason an archive could not be cleaned, and which words were
// in effect.

// The format of an archive that is no ZIP archive, known by the signature
// at its start ("ARJ", "LZH", "ARC", "RAR", "7z"); empty for any other file
// (a ZIP archive, or one that none of these marks).
std::string_view other_format_of(std::string_view head);
// The same for the file the search found, read through the directory it
// holds; empty when it cannot be read.
std::string_view other_format_of(const platform::ffblk& found);

// "PATH: an ARJ archive: left as it is; dizscrub cleans ZIP archives".
std::string other_format_line(const std::string& archive, std::string_view format);

// The archives of other formats a run met, by format, in the order met.
class other_formats {
 public:
  void add(std::string_view format);
  std::size_t total() const { return total_; }
  // ", 3 of other formats left as they are (2 ARJ, 1 LZH)", or empty.
  std::string summary() const;

 private:
  std::vector<std::pair<std::string_view, std::size_t>> counts_;
  std::size_t total_ = 0;
};

// The reason in what the archivers said on standard error about the
// archive: the last line, the failing call's, without the program's name
// and the archive's path before it; a plain reason where they said nothing.
std::string failure_reason(const std::string& archive, std::string_view errors);

// The one line that says an archive could not be cleaned, on standard
// error: "dizscrub: PATH: not cleaned: REASON".
void say_not_cleaned(const std::string& archive, std::string_view reason);

// "; words from PATH" or "; the built-in words", to end a summary.
std::string words_note(const std::string* word_file);
