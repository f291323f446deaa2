/*
 * Builds the built-in entries from two word tables, strip words first, with section and line at
 * their defaults.
 */
#include "clean/word_entry.h"

#include <string_view>

#include "clean/tag_filter.h"

std::vector<word_entry> builtin_entries() {
  std::vector<word_entry> all;
  for (std::string_view w : strip_words) all.push_back({word_kind::strip, std::string(w)});
  for (std::string_view w : keep_words) all.push_back({word_kind::keep, std::string(w)});
  return all;
}
