/*
 * Turns archive bytes, file names and counts into lines for the terminal, and gathers dropped
 * pieces up to a bound. The UTF-8 flag, fixed at construction, picks between CP437 mapped to
 * Unicode and escaped bytes. dropped_lines::add renders each piece through the printer it is
 * given, so the stored text is ready to print and lines() only appends the closing count. Listings
 * leave through out(), refusals through print_error.
 */
#include "driver/printer.h"

#include <unistd.h>

#include <cstdio>

#include "clean/ascii.h"
#include "driver/word_file.h"
#include "platform/cp437.h"
#include "platform/fd.h"
#include "platform/printable.h"
#include "platform/signal_hold.h"
#include "platform/tty_screen.h"

namespace {

void escaped(std::string& out, unsigned char b) {
  if (b == '\\') {
    // Doubled, so that a backslash in the input cannot be read as the start of an escape.
    out += "\\\\";
  } else {
    // Room for a backslash, x, two digits and the closing NUL: 1Bh becomes \x1B.
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", b);
    out += hex;
  }
}

// Bytes as ASCII alone: the backslash and every byte that is no printable
// ASCII character as an escape.
std::string ascii_only(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\\' || is_ascii_control(b) || b >= 0x80) {
      escaped(out, b);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

printer::printer() : utf8_(platform::locale_is_utf8()) {}

std::string printer::text(std::string_view bytes) const {
  if (bytes.ends_with('\n')) bytes.remove_suffix(1);
  if (!utf8_) return platform::printable(bytes);
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\\' || is_ascii_control(b)) {
      escaped(out, b);
    } else {
      // Every character of the upper half is one a terminal shows as itself.
      platform::append_utf8(out, platform::cp437_char(b));
    }
  }
  return out;
}

std::string printer::path(std::string_view name) { return platform::printable(name); }

std::string printer::strict_text(std::string_view cp437) const {
  if (cp437.ends_with('\n')) cp437.remove_suffix(1);
  return utf8_ ? text(cp437) : ascii_only(cp437);
}

std::string printer::strict_path(std::string_view name) const {
  return utf8_ ? path(name) : ascii_only(name);
}

std::string printer::word_line(const word_entry& e) const { return entry_line(e, utf8_); }

bool printer::out(std::string_view lines) const {
  // Goes to the descriptor, past stdio's buffer, so anything printed with stdio must be flushed
  // first to keep its order.
  return platform::write_all(STDOUT_FILENO, lines.data(), lines.size());
}

void say_left_as_it_was(const std::string& archive, std::string_view what, std::string_view why) {
  print_error(printer::path(archive) + ": " + std::string(what) +
              " is left as it was: " + std::string(why));
}

void say_left_as_they_were(const std::string& archive, std::string_view what,
                           std::string_view why) {
  print_error(printer::path(archive) + ": " + std::string(what) +
              " are left as they were: " + std::string(why));
}

void dropped_lines::add(const printer& print, text_kind kind, std::string_view piece) {
  const bool description = kind == text_kind::description;
  bounded& b = description ? description_ : comment_;
  // The limits are tested before a piece is added, so the text may pass max_bytes by its last
  // line. With 100 lines kept, two further pieces only raise more to 2, and lines() ends with "-
  // ... and 2 more pieces".
  if (b.more > 0 || b.lines_kept >= max_lines || b.text.size() >= max_bytes) {
    ++b.more;
    return;
  }
  // A piece is at most a line of 80 bytes, each shown in at most four
  // characters, so the bound holds within one line.
  b.text += (description ? "- " : "- comment: ") + print.text(piece) + "\n";
  ++b.lines_kept;
}

std::string dropped_lines::bounded::lines() const {
  if (more == 0) return text;
  return text + "- ... and " + count(more, "more piece", "more pieces") + "\n";
}

std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}
