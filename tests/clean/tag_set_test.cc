/*
 * Holds tag_set, which judges pieces by a list given at run time, to three yardsticks: verdicts
 * written by hand for one list, the fixed is_soiled test, and the slow plain definition in
 * plain_tags. The hand-written cases run through both tag_set and the plain definition, which ties
 * the two together before the random test relies on the plain one alone. Other tests shorten a
 * piece's length while its bytes stay in the buffer, so that a read past the end would change the
 * verdict.
 */
#include "clean/tag_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "clean/tag_filter.h"
#include "clean/word_entry.h"
#include "tests/clean/plain_tags.h"

namespace {

using plain_tags::piece_of;
using plain_tags::plainly_soiled;

// The entries are chosen to collide: MOTH stands inside MOTHRA, so a keep word can overrule the
// strip word it contains, and "distrib" is in lower case to show that the case of an entry does
// not matter either.
const std::vector<word_entry> board_list = {
    {word_kind::strip_word, "MOTH"},      {word_kind::strip_word, "distrib"},
    {word_kind::strip_word, "1:234/5"},   {word_kind::strip, "Rusty Anchor"},
    {word_kind::strip_word, "\x82t\x82"},  // CP437 letters, e acute
    {word_kind::keep_word, "MOTHRA"},     {word_kind::keep, "KEEP ME"},
};

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct word_case {
  const char* name;
  std::string piece;
  bool soiled;
};

// A whole word is decided by the bytes beside it, not by its own first and last byte: "1:234/56"
// stays because a 6 follows the 5, and 82h t 82h between a and z stays although 82h is no letter.
// Pieces holding a NUL need their length spelled out, or the string would end there.
const word_case word_cases[] = {
    {"whole_piece", "moth", true},
    {"at_the_start", "Moth BBS\n", true},
    {"at_the_end_without_line_feed", "passed by moth", true},
    {"before_the_line_feed", "passed by moth\n", true},
    {"in_brackets", "[MOTH]\n", true},
    {"after_a_colon", "DISTRIB:Iron Crane\n", true},
    {"beside_punctuation", "-=MOTH=-\n", true},
    {"beside_a_nul", std::string("x\0moth\0y\n", 9), true},
    {"beside_a_tab", "\tmoth\t\n", true},
    {"inside_a_word", "Behemoth ships\n", false},
    {"at_a_word_start", "Mothership\n", false},
    {"stem_of_a_longer_word", "May be freely distributed\n", false},
    {"after_a_digit", "2MOTH\n", false},
    {"before_a_digit", "MOTH2\n", false},
    {"after_an_underscore", "_MOTH_\n", true},
    // Bytes from 80h on are not letters: CP437 letters stand beside a
    // whole word as punctuation does.
    {"after_a_cp437_letter", "\x82moth\n", true},
    {"before_a_cp437_letter", "moth\x8a\n", true},
    {"cp437_word_whole", "caf\xe9 \x82T\x82 bar\n", true},
    {"cp437_word_folded_only_ascii", "\x82t\x82", true},
    {"cp437_word_inside_ascii", "a\x82t\x82z\n", false},
    {"second_place_is_whole", "Behemoth and Moth\n", true},
    {"network_address", "FidoNet 1:234/5\n", true},
    {"network_address_longer", "FidoNet 1:234/56\n", false},
    {"keep_word_overrules", "Moth meets Mothra\n", false},
    {"keep_word_only_whole", "Moth meets Mothras\n", true},
    {"plain_entry_anywhere", "theRUSTY ANCHORbbs\n", true},
    {"plain_keep_anywhere", "Moth xkeep mex\n", false},
    {"cut_at_79_bytes", std::string(75, '.') + "MOTH", true},
};

class whole_word_test : public ::testing::TestWithParam<word_case> {};

TEST_P(whole_word_test, judges_the_piece) {
  const word_case& c = GetParam();
  const tag_set tags(board_list);
  EXPECT_EQ(tags.is_soiled(piece_of(c.piece)), c.soiled);
  // Fails by itself when the expected verdict in the table is wrong rather than tag_set.
  EXPECT_EQ(plainly_soiled(board_list, c.piece), c.soiled) << "the plain definition agrees";
}

INSTANTIATE_TEST_SUITE_P(pieces, whole_word_test, ::testing::ValuesIn(word_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(tag_set, built_in_list_is_the_compiled_test) {
  const tag_set by_default, named(builtin_entries());
  for (const char* text : {"Passed by Courier\n", "Courier of Red Marsh\n", "plain\n", "..:.\n"}) {
    EXPECT_EQ(by_default.is_soiled(piece_of(text)), is_soiled(piece_of(text))) << text;
    EXPECT_EQ(named.is_soiled(piece_of(text)), is_soiled(piece_of(text))) << text;
  }
}

TEST(tag_set, empty_list_drops_nothing) {
  // The vector is spelled out because a tag_set built without arguments holds the built-in list;
  // an empty list must not fall back to it.
  const tag_set none(std::vector<word_entry>{});
  EXPECT_FALSE(none.is_soiled(piece_of("Passed by Courier\n")));
  EXPECT_FALSE(none.is_soiled(piece_of("")));
}

// Bytes the buffer holds beyond the piece are no part of it, also for an
// entry of one byte and a whole word that would go on past the piece.
TEST(tag_set, looks_only_at_the_piece) {
  const tag_set tags(std::vector<word_entry>{
      {word_kind::strip, "#"}, {word_kind::strip_word, "MOTH"}, {word_kind::keep_word, "AB"}});
  str80 p = piece_of("mothx");
  p.len = 3;
  EXPECT_FALSE(tags.is_soiled(p)) << "mot";
  // The stale x still follows in the buffer; were it read, moth would not be whole.
  p.len = 4;
  EXPECT_TRUE(tags.is_soiled(p)) << "moth, whole at the end of the piece";
  str80 q = piece_of("x#");
  q.len = 1;
  EXPECT_FALSE(tags.is_soiled(q)) << "the entry of one byte stands past the piece";
  str80 r = piece_of("# abc");
  // The piece is "# ab": the strip entry matches, and only the keep word saves it. Reading the
  // stale c would make AB part of a longer word and soil the piece.
  r.len = 4;
  EXPECT_FALSE(tags.is_soiled(r)) << "the keep word is whole at the end of the piece";
}

// Random lists from a small alphabet, so that entries share their starts,
// stand inside each other and meet pieces often, against the plain
// definition on random pieces of every length, with stale bytes behind.
TEST(tag_set_agrees, with_the_plain_definition_on_random_lists) {
  // The NUL is appended as a char, since one inside the literal would end the string.
  const std::string alphabet = std::string("ABab1 .:\x82\xe9\n") + '\0';
  std::mt19937 rng(20261224);
  auto random_text = [&](std::size_t n) {
    std::string s;
    for (std::size_t k = 0; k < n; ++k) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  int tags = 0, clean = 0;
  for (int list = 0; list < 400; ++list) {
    std::vector<word_entry> entries;
    const std::size_t count = rng() % 12;
    for (std::size_t k = 0; k < count; ++k) {
      // Draws the kinds whose values are 0 to 3, so reordering word_kind changes what is covered.
      const auto kind = static_cast<word_kind>(rng() % 4);
      // About one entry in eight may be up to 12 bytes long, the others 1 to 4, short enough to
      // turn up often in random pieces.
      entries.push_back({kind, random_text(1 + rng() % (rng() % 8 == 0 ? 12 : 4))});
    }
    const tag_set set(entries);
    for (int round = 0; round < 500; ++round) {
      // Fills the whole buffer, so random bytes stand behind any piece shorter than it. The length
      // drawn below runs from 0 to str80::max, both included.
      const std::string text = random_text(str80::max + 1);
      str80 p;
      std::memcpy(p.bytes, text.data(), sizeof p.bytes);
      p.len = rng() % (str80::max + 1);
      const std::string piece = text.substr(0, p.len);
      const bool want = plainly_soiled(entries, piece);
      ASSERT_EQ(set.is_soiled(p), want) << ::testing::PrintToString(piece) << " list " << list;
      (want ? tags : clean)++;
    }
  }
  // Of the 200000 pieces, more than a tenth must fall on each side, or a tag_set that gave one
  // answer throughout could nearly pass unnoticed.
  EXPECT_GT(tags, 20000);
  EXPECT_GT(clean, 20000);
}

}  // namespace
