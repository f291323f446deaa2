/*
 * Recognises archives of other formats by their first bytes, counts them by format, and turns what
 * the archivers said on standard error into a one-line reason. A file found by the search is
 * opened and its head read, then judged by the same signature test as a head passed in directly.
 * Most of the functions only build text for their callers; say_not_cleaned prints its line itself.
 */
#include "driver/area_notes.h"

#include <fcntl.h>
#include <unistd.h>

#include "driver/error_line.h"
#include "driver/printer.h"
#include "platform/archive_marks.h"
#include "platform/fd.h"
#include "platform/file_ends.h"

std::string_view other_format_of(std::string_view h) {
  const auto at = [&](std::size_t i) -> unsigned char {
    // A position past the end reads as 0, which no part of the ARC test accepts, so a head of
    // fewer than three bytes is not taken for ARC.
    return i < h.size() ? static_cast<unsigned char>(h[i]) : 0;
  };
  const std::string_view leading = platform::leading_format(h);
  if (leading == "RAR" || leading == "7z" || leading == "ARJ" || leading == "LZH") return leading;
  // ARC's: a 1Ah, a method from 1 to 11, and a name.
  if (at(0) == 0x1a && at(1) >= 1 && at(1) <= 11 && at(2) > 0x20 && at(2) < 0x7f) return "ARC";
  return {};
}

std::string_view other_format_of(const platform::ffblk& found) {
  if (!found.ff_reserved.dir) return {};
  // O_NOFOLLOW refuses a symbolic link standing under the name, and O_NONBLOCK keeps the open from
  // waiting on a named pipe that has no writer.
  const platform::unique_fd fd(::openat(::dirfd(found.ff_reserved.dir.get()), found.ff_name.c_str(),
                                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return {};
  const std::optional<platform::file_ends> ends = platform::read_file_ends(fd.get(), 8, 0);
  return ends ? other_format_of(ends->head) : std::string_view{};
}

std::string other_format_line(const std::string& archive, std::string_view format) {
  const bool vowel = format == "ARJ" || format == "LZH" || format == "ARC";
  return printer::path(archive) + ": " + (vowel ? "an " : "a ") + std::string(format) +
         " archive: left as it is; dizscrub cleans ZIP archives\n";
}

void other_formats::add(std::string_view format) {
  ++total_;
  for (auto& [f, n] : counts_) {
    if (f == format) {
      ++n;
      return;
    }
  }
  // The entry holds a view and not a copy, so the characters of the format must outlive this
  // object.
  counts_.emplace_back(format, 1);
}

std::string other_formats::summary() const {
  if (total_ == 0) return {};
  std::string out = ", " + std::to_string(total_) + " of other formats left as they are (";
  for (std::size_t i = 0; i < counts_.size(); ++i)
    out +=
        (i ? ", " : "") + std::to_string(counts_[i].second) + " " + std::string(counts_[i].first);
  return out + ")";
}

// For a.zip, "pkunzip.exe: a.zip: bad header" loses the program's name and then the path, which
// leaves "bad header". Text before the first ": " that holds a space is not taken for a program's
// name.
std::string failure_reason(const std::string& archive, std::string_view errors) {
  // The last call's line: the one that failed.
  while (errors.ends_with('\n')) errors.remove_suffix(1);
  // Without a newline rfind gives npos, and npos + 1 wraps to 0, so a single line is taken whole.
  std::string_view line = errors.substr(errors.rfind('\n') + 1);
  if (line.empty()) return "the archivers did not take it";
  // "pkunzip.exe: ARCHIVE: why" as the archivers say it.
  if (const std::size_t colon = line.find(": ");
      colon != std::string_view::npos && line.substr(0, colon).find(' ') == std::string_view::npos)
    line.remove_prefix(colon + 2);
  const std::string shown = printer::path(archive) + ": ";
  if (line.starts_with(shown)) line.remove_prefix(shown.size());
  // The archivers show what they say as printable text already; a program
  // standing in for them might not, and its bytes reach the sysop's mail.
  std::string out(line);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7f) c = '?';
  }
  return out;
}

void say_not_cleaned(const std::string& archive, std::string_view reason) {
  print_error(printer::path(archive) + ": not cleaned: " + std::string(reason));
}

std::string words_note(const std::string* word_file) {
  if (!word_file) return "; the built-in words";
  return "; words from " + printer::path(*word_file);
}
