#pragma once

#include <string>
#include <string_view>

// The letters and digits that the tag test and the word file's rules know:
// ASCII only. Bytes from 80h on are CP437 letters, box pieces and signs,
// none of which folds to another or counts as a letter here.

// A control byte: below 20h, and DEL.
constexpr bool is_ascii_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// A blank between the words of a line: a space or a tab.
constexpr bool is_ascii_blank(char c) { return c == ' ' || c == '\t'; }

// A byte as the tag test compares it: a to z as A to Z, every other byte
// as itself.
constexpr unsigned char fold(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 0x20) : c;
}

constexpr bool is_ascii_letter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr bool is_ascii_alnum(unsigned char c) {
  return is_ascii_letter(c) || (c >= '0' && c <= '9');
}

// A text as the tag test compares it, each byte folded.
inline std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
  return out;
}
