#include "clean/tag_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

str80 piece_of(const std::string& text) {
  str80 p;
  EXPECT_LE(text.size(), str80::max);
  p.len = text.size();
  std::memcpy(p.bytes, text.data(), p.len);
  return p;
}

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
};

class is_soiled_test : public ::testing::TestWithParam<filter_case> {};

TEST_P(is_soiled_test, judges_the_piece) {
  const filter_case& c = GetParam();
  EXPECT_EQ(is_soiled(piece_of(c.piece)), c.soiled);
}

INSTANTIATE_TEST_SUITE_P(pieces, is_soiled_test, ::testing::ValuesIn(filter_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
