#pragma once

// The tag test as plainly stated, for the tests to compare the scans with,
// and pieces made from test text.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "clean/piece.h"
#include "clean/word_entry.h"

namespace plain_tags {

inline str80 piece_of(const std::string& text) {
  str80 p;
  EXPECT_LE(text.size(), str80::max);
  p.len = text.size();
  std::memcpy(p.bytes, text.data(), p.len);
  return p;
}

// An upper-cased copy of the piece and of each text, a search for every
// place the text stands, and for a whole-word entry a look at the bytes on
// either side: a tag holds a strip entry and no keep entry.
inline bool plainly_soiled(const std::vector<word_entry>& entries, const std::string& piece) {
  auto upper = [](std::string s) {
    for (char& c : s) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    }
    return s;
  };
  auto word_byte = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  const std::string p = upper(piece);
  bool strip = false, keep = false;
  for (const word_entry& e : entries) {
    const std::string t = upper(e.text);
    if (t.empty()) continue;  // an empty text stands nowhere
    const bool whole = e.kind == word_kind::strip_word || e.kind == word_kind::keep_word;
    bool found = false;
    for (std::size_t at = p.find(t); at != std::string::npos && !found; at = p.find(t, at + 1)) {
      const std::size_t end = at + t.size();
      found =
          !whole || ((at == 0 || !word_byte(p[at - 1])) && (end == p.size() || !word_byte(p[end])));
    }
    if (!found) continue;
    (e.kind == word_kind::strip || e.kind == word_kind::strip_word ? strip : keep) = true;
  }
  return strip && !keep;
}

}  // namespace plain_tags
