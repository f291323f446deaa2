#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The glyph that the PC's code page 437 shows for a byte stored in a text
// cell, as a Unicode code point: the control codes and the upper half have
// pictures of their own (00h shows blank).
char32_t cp437_glyph(unsigned char b);

// The character that a byte of a CP437 text stands for: the ASCII half as
// itself, control codes included (in a text file they are tabs and line
// ends, not pictures), the upper half as its letter, box piece or sign.
char32_t cp437_char(unsigned char b);

// The CP437 byte of a character of a text, the reverse of cp437_char;
// nothing for a character that code page 437 lacks.
std::optional<unsigned char> cp437_byte(char32_t c);

// Appends the UTF-8 bytes of the code point.
void append_utf8(std::string& out, char32_t c);

// A CP437 text as UTF-8, every byte as cp437_char gives it.
std::string utf8_of_cp437(std::string_view text);

// Reads text as UTF-8 and gives it in CP437: nothing when it is not valid
// UTF-8 (then it is no UTF-8 text at all), and otherwise the CP437 bytes or,
// where a character has no byte in CP437, that character in `missing`.
struct from_utf8 {
  std::string bytes;
  std::optional<char32_t> missing;
};
std::optional<from_utf8> cp437_of_utf8(std::string_view text);

}  // namespace platform
