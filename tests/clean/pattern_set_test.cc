#include "clean/pattern_set.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>

namespace {

struct pattern_case {
  const char* label;
  std::string pattern;  // UTF-8, as a word file gives it
  std::string piece;    // CP437 bytes
  bool matches;
};

// Box pieces and Greek letters in CP437: C4h is the single rule, E4h and
// E5h are capital and small sigma, 90h and 82h capital and small e acute.
const pattern_case pattern_cases[] = {
    {"ascii_letters_in_either_case", "sysop", "The SysOp: Joe\n", true},
    {"a_phone_number_alone", "^\\s*\\(?\\d{3}\\)?[- ]?\\d{3}-\\d{4}\\s*$", "  (555) 123-4567 \n",
     true},
    {"a_phone_number_with_words", "^\\s*\\(?\\d{3}\\)?[- ]?\\d{3}-\\d{4}\\s*$",
     "Call 555-1234 now\n", false},
    {"the_line_feed_is_no_part_of_the_text", "now$", "Call now\n", true},
    {"class_range_in_either_case", "^[a-c]+$", "AbC", true},
    {"negated_class_in_either_case", "^[^a]+$", "xAx", false},
    {"letter_by_its_code", "\\x41\\x{62}", "aB", true},
    {"quoted_text", "\\QA.B\\E", "xa.bx", true},
    {"quoted_text_is_literal", "\\QA.B\\E", "aXb", false},
    {"posix_upper_takes_both_cases", "^[[:upper:]]+$", "abc", true},
    {"perl_classes_unchanged", "^\\D+\\S$", "ab", true},
    {"group_names_and_flags_left_alone", "(?P<Name>board)(?s:.)", "BOARD!", true},
    {"unicode_text_from_cp437", "\xE2\x94\x80+ Board \xE2\x94\x80+", "\xC4\xC4 BOARD \xC4", true},
    // Nothing beyond ASCII folds: in CP437 these are other signs.
    {"box_piece_is_not_sigma", "\xE2\x94\x80", "\xE4", false},  // U+2500 against capital sigma
    {"capital_sigma_is_not_small", "\xCE\xA3", "\xE5", false},
    {"capital_sigma_is_itself", "\xCE\xA3", "\xE4", true},
    {"e_acute_keeps_its_case", "\xC3\xA9", "\x90", false},
    {"e_acute_is_itself", "\xC3\xA9", "caf\x82", true},
    {"dot_takes_a_cp437_character_whole", "^.$", "\xCD", true},
};

class pattern_match : public ::testing::TestWithParam<pattern_case> {};

TEST_P(pattern_match, matches_the_piece_as_unicode_text) {
  const pattern_case& c = GetParam();
  pattern_set one, many;
  ASSERT_FALSE(one.add(c.pattern));
  one.complete();
  EXPECT_EQ(one.matches(c.piece), c.matches);
  // The same among others that match nothing: all of them at once.
  ASSERT_FALSE(many.add("^never here$"));
  ASSERT_FALSE(many.add(c.pattern));
  ASSERT_FALSE(many.add("zzz\\d"));
  many.complete();
  EXPECT_EQ(many.matches(c.piece), c.matches);
}

INSTANTIATE_TEST_SUITE_P(cases, pattern_match, ::testing::ValuesIn(pattern_cases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(pattern_set, bad_pattern_says_what_is_wrong_and_is_not_added) {
  pattern_set set;
  EXPECT_EQ(set.add("(open"), "missing ): (open");
  EXPECT_EQ(set.add("a**"), "bad repetition operator: **");
  EXPECT_EQ(set.add("(a)\\1"), "invalid escape sequence: \\1") << "no back references";
  EXPECT_TRUE(set.empty());
  set.complete();
  EXPECT_FALSE(set.matches("(open"));
}

// A piece of 79 bytes from the upper half takes three bytes each in UTF-8.
TEST(pattern_set, longest_piece_of_box_pieces) {
  pattern_set set;
  ASSERT_FALSE(set.add("^\xE2\x95\x90{79}$"));
  set.complete();
  EXPECT_TRUE(set.matches(std::string(79, '\xCD')));
  EXPECT_FALSE(set.matches(std::string(78, '\xCD') + "="));
}

// On ASCII text, folding ASCII alone is what RE2's own caseless matching
// does: random patterns from the pieces of RE2's syntax that hold letters
// (literals, classes and ranges, escapes, quoting, groups and flags) give
// the same answer on random texts either way.
TEST(pattern_set_agrees, with_caseless_matching_on_ascii_text) {
  const char* tokens[] = {"a",
                          "B",
                          "k",
                          "Z",
                          "[a-d]",
                          "[^Bc]",
                          "[A-z]",
                          "[_-b]",
                          "[x\\]k]",
                          "[[:upper:]]",
                          "[[:lower:]x]",
                          "\\d",
                          "\\W",
                          "\\b",
                          "\\x41",
                          "\\x{6B}",
                          "\\QaB.\\E",
                          ".",
                          "+",
                          "*",
                          "?",
                          "|",
                          "(",
                          ")",
                          "(?:",
                          "(?P<Ab>",
                          "{2}",
                          "^",
                          "$",
                          " ",
                          "1",
                          "\\.",
                          "\\pL",
                          "\\PN"};
  const std::string alphabet = "aAbBcCdDkKxXzZ_ .1[]\\";
  std::mt19937 rng(2412);
  RE2::Options caseless;
  caseless.set_case_sensitive(false);
  caseless.set_log_errors(false);
  int compared = 0, matched = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string pattern;
    for (std::size_t k = 1 + rng() % 6; k > 0; --k) pattern += tokens[rng() % std::size(tokens)];
    const RE2 reference(pattern, caseless);
    pattern_set set;
    const bool added = !set.add(pattern);
    ASSERT_EQ(added, reference.ok()) << pattern << ": " << reference.error();
    if (!added) continue;
    set.complete();
    for (int t = 0; t < 20; ++t) {
      std::string text;
      for (std::size_t k = rng() % 8; k > 0; --k) text += alphabet[rng() % alphabet.size()];
      const bool want = RE2::PartialMatch(text, reference);
      ASSERT_EQ(set.matches(text), want)
          << pattern << " on " << text << " as " << ascii_caseless(pattern);
      ++compared;
      matched += want;
    }
  }
  EXPECT_GT(matched, compared / 10);
  EXPECT_LT(matched, compared - compared / 10);
}

}  // namespace
