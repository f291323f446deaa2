// The marks of a board's text, and the texts of very common words.
#include "clean/board_marks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(board_marks, finds_what_boards_sign_with_and_not_what_authors_write) {
  struct {
    const char* text;
    board_mark mark;
  } cases[] = {
      {"Modem ...... (09)6214233 (+358-9-6214233)", board_mark::phone},
      {"Lafayette, Louisiana  USA  +1-337-984-4794", board_mark::phone},
      {"Call (713) 937-8886 today", board_mark::phone},
      {"514-345-8654", board_mark::phone},
      {"The Positronium Repository   FIDONet 1:393/68", board_mark::network},
      {"Sysop ...... Teppo", board_mark::board_word},
      {"Metropoli BBS", board_mark::board_word},
      {"Internet ... telnet://mpoli.fi/", board_mark::site},
      {"Telnet to the Anchor", board_mark::board_word},
      {"http://www.iag.net/~philb/", board_mark::site},
      {"FTP-server ftp.elf.stuba.sk,", board_mark::site},
      {"Uploaded to the Rusty Anchor", board_mark::stamp},
      {"Courtesy of the Anchor", board_mark::stamp},
      {"IFDC FileGate Project Archive (c) 1994-2013", board_mark::none},
      {"Released 08-09-97, version 2.10", board_mark::none},
      {"Registration is only $6.00. SDN", board_mark::none},
      {"Nodes of a tree, keyboard and boards", board_mark::none},
      {"Serial 12345678", board_mark::none},
      {"*** SPARROW PUBLICATIONS ***", board_mark::none},
      {"see www.", board_mark::none},
  };
  // EXPECT_EQ goes on after a mismatch, so one run reports every failing row, each with its text.
  for (const auto& c : cases) EXPECT_EQ(find_board_mark(c.text), c.mark) << c.text;
}

TEST(board_marks, common_words) {
  // Case and a closing full stop make no difference, and text without a letter, such as "1.0" or
  // "--", passes too.
  for (const char* text : {"The", "the file", "THE NEW VERSION", "For you.", "1.0", "--"})
    EXPECT_TRUE(only_common_words(text)) << text;
  // One uncommon word is enough to refuse the whole text: "The" passes above, "The Oasis" does
  // not.
  for (const char* text : {"The Oasis", "Sparrow", "the BBS", "Registration"})
    EXPECT_FALSE(only_common_words(text)) << text;
}

}  // namespace
