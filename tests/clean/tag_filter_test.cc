#include "clean/tag_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/clean/plain_tags.h"

namespace {

using plain_tags::piece_of;

struct filter_case {
  const char* name;
  std::string piece;
  bool soiled;
};

const filter_case filter_cases[] = {
    {"plain_line", "A fine utility for sorting files.\n", false},
    {"lone_line_feed", "\n", false},
    {"empty_piece", "", false},
    {"lower_case", "uploaded by courier\n", true},
    {"mixed_case", "Distrib site\n", true},
    {"inside_trademark", "TRADEMARK of its owner\n", true},
    {"inside_distribution", "for free DISTRIBUTION\n", true},
    {"inside_bypassed", "bypassed the checks\n", true},
    {"each_name", "moth\n", true},
    {"run_together_name", "IronCrane\n", true},
    {"mark_in_row_of_dots", "....:.::..\n", true},
    {"mark_after_ellipsis", "see...:. more\n", true},
    {"row_without_mark", ".::.::.\n", false},
    {"mark_alone", ".:.", true},
    {"two_part_name", "old anvils bbs\n", true},
    {"two_part_two_spaces", "OLD  ANVILS\n", false},
    {"two_part_tab", "OLD\tANVILS\n", false},
    {"two_part_no_space", "OLDANVILS\n", false},
    {"two_strip_words", "Passed by Courier\n", true},
    {"same_strip_word_twice", "moth moth\n", true},
    {"keep_word_overrules", "Courier of Red Marsh\n", false},
    {"keep_word_overrules_several", "MOTH TRADE .:. deep wave\n", false},
    {"keep_word_alone", "RED MARSH\n", false},
    {"keep_word_two_spaces", "RED  MARSH courier\n", true},
    {"strip_word_fills_last_bytes", std::string(72, 'x') + "COURIER", true},
    {"word_after_nul", std::string("abc\0COURIER\n", 12), true},
    {"keep_word_after_nul", std::string("COURIER\0RED MARSH\n", 18), false},
    {"clean_with_nul", std::string("a\0b\n", 4), false},
    // A word that begins inside a false start of itself.
    {"after_false_start", "COCOURIER\n", true},
    {"after_false_start_of_name", "MOTMOTH\n", true},
    {"mark_after_dot", "..:.\n", true},
    {"two_part_after_false_start", "OLD OLD ANVILS\n", true},
    {"keep_after_false_start", "RED RED MARSH moth\n", false},
    {"keep_after_other_false_start", "deedeep wave moth\n", false},
    {"word_cut_short", "COURIE\n", false},
    {"word_at_the_end_cut_short", "xx IRONCRAN", false},
    // Words where the scan's groups of positions meet and overlap.
    {"word_across_first_group", std::string(14, 'x') + "PASSED\n", true},
    {"word_in_overlapping_last_group", std::string(64, 'x') + "DISTRIB", true},
    {"mark_in_last_bytes", std::string(76, 'x') + ".:.", true},
    {"keep_word_in_last_bytes", "moth" + std::string(66, 'x') + "deep wave", false},
};

class is_soiled_test : public ::testing::TestWithParam<filter_case> {};

TEST_P(is_soiled_test, judges_the_piece) {
  const filter_case& c = GetParam();
  EXPECT_EQ(is_soiled(piece_of(c.piece)), c.soiled);
}

INSTANTIATE_TEST_SUITE_P(pieces, is_soiled_test, ::testing::ValuesIn(filter_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes the buffer holds beyond the piece (left from a longer piece read
// before) are no part of it.
TEST(is_soiled_buffer, looks_only_at_the_piece) {
  str80 p = piece_of("plain text COURIER RED MARSH\n");
  p.len = 11;
  EXPECT_FALSE(is_soiled(p));
  p.len = 18;
  EXPECT_TRUE(is_soiled(p));
  str80 q = piece_of(std::string(70, 'x') + "DEEP WAVE");
  std::memcpy(q.bytes, "MOTH", 4);
  q.len = 72;
  EXPECT_TRUE(is_soiled(q));
}

// The tag test as plainly stated, with the words as entries that match
// anywhere.
bool plainly_soiled(const std::string& piece) {
  std::vector<word_entry> entries;
  for (std::string_view w : strip_words) entries.push_back({word_kind::strip, std::string(w)});
  for (std::string_view w : keep_words) entries.push_back({word_kind::keep, std::string(w)});
  return plain_tags::plainly_soiled(entries, piece);
}

// Pieces strung together from parts of the words (whole, cut short, cut at
// the front, in either case), near misses and other bytes, at every length
// up to 79, with stale bytes behind them: the scan must agree with the plain
// definition on each.
TEST(is_soiled_agrees, with_the_plain_definition) {
  std::vector<std::string> parts = {
      " ",   "x",      "\n",  "\r",  std::string(1, '\0'), "\xe9", "@", "[", "`", "{", ".", ":",
      "OLD", "ANVILS", "RED", "DEEP"};
  auto add_word = [&](std::string_view w) {
    for (std::size_t cut = 1; cut <= w.size(); ++cut) {
      parts.emplace_back(w.substr(0, cut));
      parts.emplace_back(w.substr(w.size() - cut));
    }
  };
  for (std::string_view w : strip_words) add_word(w);
  for (std::string_view w : keep_words) add_word(w);

  std::mt19937 rng(20240611);
  int tags = 0, clean = 0;
  for (int round = 0; round < 200000; ++round) {
    std::string text;
    const std::size_t want = rng() % 80;
    while (text.size() < want + 20) {
      std::string part = parts[rng() % parts.size()];
      for (char& c : part) {
        if (c >= 'A' && c <= 'Z' && rng() % 3 == 0) c = static_cast<char>(c + 0x20);
      }
      text += part;
    }
    str80 p;
    std::memcpy(p.bytes, text.data(), str80::max + 1 <= text.size() ? str80::max + 1 : text.size());
    p.len = want < str80::max ? want : str80::max;
    p.bytes[p.len] = '\0';  // the stale bytes stand behind it
    const std::string piece = text.substr(0, p.len);
    const bool want_soiled = plainly_soiled(piece);
    ASSERT_EQ(is_soiled(p), want_soiled) << ::testing::PrintToString(piece);
    (want_soiled ? tags : clean)++;
  }
  // Both answers came up often enough for the comparison to mean something.
  EXPECT_GT(tags, 20000);
  EXPECT_GT(clean, 20000);
}

}  // namespace
