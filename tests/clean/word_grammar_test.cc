// The word file's grammar table: every kind and setting has its row, the
// parser, the entry lines and the tag test all go by it, and commented-out
// entries are kept apart as settled.
#include "clean/word_grammar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clean/piece.h"
#include "clean/tag_set.h"

namespace {

// The round trip goes by this hand-kept list, so a kind added to word_kind but not here would go
// untested there.
constexpr word_kind all_kinds[] = {
    word_kind::strip,       word_kind::keep,          word_kind::strip_word,  word_kind::keep_word,
    word_kind::strip_block, word_kind::strip_pattern, word_kind::keep_pattern, word_kind::strip_edge_block};

// The text must fit in the piece's bytes. The copy goes by the text's own length and puts no
// terminator after it, so len alone says where the piece ends.
str80 piece_of(const std::string& text) {
  str80 p;
  p.len = text.size();
  std::copy(text.begin(), text.end(), p.bytes);
  return p;
}

TEST(word_grammar, every_kind_reads_back_through_its_row) {
  for (word_kind kind : all_kinds) {
    const grammar_row& row = row_of(kind);
    ASSERT_EQ(row.what, grammar_row::makes::entry) << row.keyword;
    EXPECT_EQ(row.kind, kind) << row.keyword;
    // Compared by address: the lookup has to return the table's own row, so two kinds sharing one
    // keyword could not both pass.
    EXPECT_EQ(find_row(row.keyword), &row);
    const word_entry e{kind, "Rusty Anchor", section::comments, 2};
    word_file f;
    const std::string text = "[comments]\n" + entry_line(e, false);
    ASSERT_FALSE(parse_word_text(text, {}, f)) << text;
    ASSERT_EQ(f.entries.size(), 1u) << text;
    EXPECT_EQ(f.entries[0], e) << text;
  }
  for (word_setting s : {word_setting::include_defaults, word_setting::comments, word_setting::tidy,
                         word_setting::untouched}) {
    const grammar_row& row = row_of(s);
    ASSERT_EQ(row.what, grammar_row::makes::setting);
    EXPECT_EQ(row.setting, s);
    // A fresh file each time round, so a setting switched on by an earlier keyword cannot pass for
    // this one.
    word_file f;
    ASSERT_FALSE(parse_word_text(std::string(row.keyword) + "\n", {}, f));
    EXPECT_TRUE(setting_of(f, s)) << row.keyword;
  }
}

// The tag test takes each kind for what it is, whatever its place in the
// enumeration: a strip-block text marks a block and drops no piece by itself.
TEST(word_grammar, tag_test_knows_each_kind) {
  struct {
    word_kind kind;
    // The whole mask is compared, so a flag too many fails as well as one missing; 0 means the
    // kind raises none.
    std::uint8_t found;
  } cases[] = {
      {word_kind::strip, tag_set::found_strip},
      {word_kind::strip_word, tag_set::found_strip},
      {word_kind::keep, tag_set::found_keep},
      {word_kind::keep_word, tag_set::found_keep},
      {word_kind::strip_block, tag_set::found_block},
      {word_kind::strip_pattern, 0},
      {word_kind::keep_pattern, 0},
      {word_kind::strip_edge_block, 0},
  };
  for (const auto& c : cases) {
    // One tag per set, so whatever is found comes from this kind alone. "Anchor" stands between
    // spaces in the piece, which lets the whole-word kinds match too.
    const tag_set tags({{c.kind, "Anchor"}});
    EXPECT_EQ(tags.found(piece_of("The Rusty Anchor BBS")), c.found) << row_of(c.kind).keyword;
  }
}

TEST(word_grammar, commented_out_entries_are_settled_not_in_effect) {
  word_file f;
  ASSERT_FALSE(
      parse_word_text("[comments]\n"
                      "# strip The Rusty Anchor\n"
                      "#strip-block Sysop: Joe\n"
                      "# an author's line, left in\n"
                      "# strip-file-crc 1a2b3c4d 312\n"
                      "# strip-file-crc not a crc\n"
                      "# tidy\n"
                      "strip Kept\n",
                      {}, f));
  // Lines count from the heading as 1, hence 2 and 3. A space after the # is optional, and the
  // prose line, the malformed checksum and the setting add nothing here.
  const std::vector<word_entry> settled = {
      {word_kind::strip, "The Rusty Anchor", section::comments, 2},
      {word_kind::strip_block, "Sysop: Joe", section::comments, 3},
  };
  EXPECT_EQ(f.settled, settled);
  ASSERT_EQ(f.settled_members.files.size(), 1u);
  // The checksum is read as hexadecimal, the size after it as decimal.
  EXPECT_EQ(f.settled_members.files[0].crc, 0x1a2b3c4du);
  EXPECT_EQ(f.settled_members.files[0].size, 312u);
  EXPECT_TRUE(f.members.files.empty());
  EXPECT_FALSE(f.settings.tidy);
  ASSERT_EQ(f.entries.size(), 1u);
  EXPECT_EQ(f.entries[0].text, "Kept");
}

TEST(word_grammar, help_has_a_line_for_every_keyword) {
  const std::string help = grammar_help();
  // Walks the table itself, so a new row is covered without touching this test.
  for (const grammar_row& r : word_grammar()) {
    // The spaces on both sides keep a longer keyword from standing in for a shorter one: "  strip
    // " is not found in "  strip-block ".
    EXPECT_NE(help.find("  " + std::string(r.keyword) + " "), std::string::npos) << r.keyword;
    EXPECT_NE(help.find(std::string(r.help)), std::string::npos) << r.keyword;
  }
}

}  // namespace
