/*
 * Checks that word file text and word entries turn into each other without loss, and that the
 * settings act as they should. Text goes through parse_word_file into a word_file, and
 * entries_in_effect then gives the list that applies, with the built-in entries added only on
 * request. parse_word_file returns a fault or nothing, so ASSERT_FALSE on it means the text was
 * accepted.
 */
#include "clean/word_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What --tags prints is a word file that gives the same entries again.
TEST(word_list, entry_lines_read_back_as_the_same_entries) {
  // Each text could be damaged by careless parsing: outer and doubled spaces could be trimmed or
  // merged, the byte 82h lies outside ASCII, and a # after the keyword must not start a comment.
  const std::vector<word_entry> entries = {{word_kind::strip, "Rusty Anchor BBS"},
                                           {word_kind::keep, " two  spaces "},
                                           {word_kind::strip_word, "MOTH"},
                                           {word_kind::keep_word, "Mothra\x82"},
                                           {word_kind::strip, "# not a comment"}};
  std::string text;
  for (const word_entry& e : entries) text += entry_line(e);
  word_file file;
  ASSERT_FALSE(parse_word_file(text, file));
  EXPECT_EQ(file.entries, entries);
  EXPECT_FALSE(file.include_defaults);
}

TEST(word_list, include_defaults_adds_the_built_in_entries_after_the_file_s) {
  word_file file;
  ASSERT_FALSE(parse_word_file("strip-word MOTH\ninclude-defaults\nkeep Behemoth\n", file));
  // The file's entries keep their own order and come first, even though include-defaults stands
  // between them.
  std::vector<word_entry> want = {{word_kind::strip_word, "MOTH"}, {word_kind::keep, "Behemoth"}};
  for (const word_entry& e : builtin_entries()) want.push_back(e);
  EXPECT_EQ(entries_in_effect(file), want);
  EXPECT_EQ(builtin_entries().size(), 10u);
  EXPECT_EQ(builtin_entries().front(), (word_entry{word_kind::strip, "COURIER"}));
  EXPECT_EQ(builtin_entries().back(), (word_entry{word_kind::keep, "DEEP WAVE"}));

  // The same object is parsed into again, so this also shows that include_defaults from the parse
  // above does not linger.
  ASSERT_FALSE(parse_word_file("strip-word MOTH\n", file));
  EXPECT_EQ(entries_in_effect(file), (std::vector<word_entry>{{word_kind::strip_word, "MOTH"}}))
      << "without it the file replaces both lists";
}

// The comments setting turns on the clean of archive comments and nothing
// else; like include-defaults it stands alone on its line.
TEST(word_list, comments_setting_stands_alone_and_changes_no_entry) {
  word_file file;
  ASSERT_FALSE(parse_word_file("strip IFDC\n", file));
  EXPECT_FALSE(file.comments) << "off unless the file says so";
  // Leading blanks, a trailing tab and the CR of a DOS line end do not count as something else on
  // the line.
  ASSERT_FALSE(parse_word_file("strip IFDC\n  comments\t\r\n", file));
  EXPECT_TRUE(file.comments);
  EXPECT_FALSE(file.include_defaults);
  EXPECT_EQ(entries_in_effect(file), (std::vector<word_entry>{{word_kind::strip, "IFDC"}}));
  auto fault = parse_word_file("comments on\n", file);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->what, "comments stands alone on its line");
}

}  // namespace
