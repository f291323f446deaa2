#include "clean/tag_filter.h"

#include <cstring>

bool is_soiled(const str80& piece) {
  // The test looks at an upper-cased copy; the piece keeps its own case.
  // Only a to z are folded: bytes from 80h up are left as they are.
  char temp[str80::max + 1];
  std::size_t len = piece.len < str80::max ? piece.len : str80::max;
  for (std::size_t i = 0; i < len; ++i) {
    char c = piece.bytes[i];
    temp[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
  }
  temp[len] = '\0';
  std::string_view text(temp, len);

  int soiled = 0;
  for (std::string_view word : strip_words) {
    if (text.find(word) != std::string_view::npos) ++soiled;
  }
  for (std::string_view word : keep_words) {
    if (text.find(word) != std::string_view::npos) soiled = 0;
  }
  return soiled != 0;
}
