#include "driver/suggest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/word_file.h"

namespace {

struct listing_case {
  const char* name;
  bool utf8;
  std::size_t capacity;  // of the count; a small one fills up
};

const listing_case listing_cases[] = {
    {"utf8", true, recurring_texts::default_capacity},
    {"plain", false, recurring_texts::default_capacity},
    {"plain_full_table", false, 8},
};

class suggest_listing_test : public testing::TestWithParam<listing_case> {};

// Three unrelated products, each holding a board's stamp in its description
// and the board's lines in its comment, each line a block of its own.
recurring_texts board_area(std::size_t capacity, const std::vector<std::string>& comment,
                           const std::string& diz) {
  recurring_texts count(capacity);
  const char* names[] = {"alpha.zip", "bravo.zip", "charlie.zip"};
  for (int i = 0; i < 3; ++i) {
    count.piece(text_kind::description, names[i] + std::string(" does things\n"), false);
    count.piece(text_kind::description, diz + "\n", false);
    for (const std::string& p : comment) {
      count.piece(text_kind::comment, p + "\n", false);
      count.piece(text_kind::comment, "\n", false);
    }
    count.listed_file(0x0d02a989, 1867, i == 1 ? "ADS/OASIS.TXT" : "OASIS.TXT");
    count.end_archive(names[i]);
  }
  return count;
}

// The listing, appended to a word file that ends in another section and
// without its last line end, reads as a word file whose new entries are the
// suggestions, each in its section, with the texts as the archives hold
// them: CP437 box pieces, a backslash, and CP437 bytes that happen to read
// as UTF-8 ("\xC3\xA9" is two box pieces, not an e acute; in UTF-8 their
// bytes hold some that a terminal of another locale takes for control
// codes, so there they come out escaped and commented out). An entry after
// the listing applies everywhere again.
TEST_P(suggest_listing_test, appended_to_a_word_file_gives_the_suggestions) {
  const std::string box = "\xCD\xCD Rusty Anchor BBS \xCD\xCD", slash = "Files in C:\\BBS\\NEW",
                    bytes = "\xC3\xA9 Call the Anchor BBS", diz = "Uploaded to the Anchor";
  recurring_texts count = board_area(GetParam().capacity, {box, slash, bytes}, diz);
  for (int i = 0; GetParam().capacity < 100 && i < 20; ++i) {
    count.piece(text_kind::comment, "once " + std::to_string(i) + "\n", false);
    count.end_archive("x" + std::to_string(i) + ".zip");
  }
  EXPECT_EQ(count.shortfall() > 0, GetParam().capacity < 100);

  const printer print(GetParam().utf8);
  const std::string listing = suggest_ending::suggest_listing(count, held_words{}, print);
  word_file file;
  const auto fault =
      parse_word_file("[descriptions]\nstrip mine" + listing + "strip after\n", file);
  ASSERT_FALSE(fault) << fault->line << ": " << fault->what << "\n" << listing;
  std::vector<word_entry> want = {{word_kind::strip, "mine", section::descriptions},
                                  {word_kind::strip, diz, section::descriptions},
                                  {word_kind::strip, box, section::comments},
                                  {word_kind::strip, slash, section::comments},
                                  {word_kind::strip, bytes, section::comments},
                                  {word_kind::strip, "after", section::all}};
  if (!GetParam().utf8) {
    want.erase(want.begin() + 4);
    EXPECT_NE(listing.find("control codes\n# strip \\xC3\\xA9 Call the Anchor BBS\n"),
              std::string::npos)
        << listing;
  }
  ASSERT_EQ(file.entries.size(), want.size()) << listing;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(file.entries[i].text, want[i].text) << i;
    EXPECT_EQ(file.entries[i].where, want[i].where) << i;
    EXPECT_EQ(file.entries[i].kind, want[i].kind) << i;
  }
  EXPECT_NE(listing.find("# 3 archives of 3 sources, one of them alpha.zip: a stamp's verb\n"
                         "strip " +
                         diz + "\n"),
            std::string::npos)
      << listing;
  // The recurring file is only a comment, after its name in each archive;
  // with its "# " taken off, the line reads back as the entry for that
  // content.
  EXPECT_TRUE(file.members.files.empty());
  const std::string crc_line = "# strip-file-crc 0d02a989 1867\n";
  const std::size_t at = listing.find(crc_line);
  ASSERT_NE(at, std::string::npos) << listing;
  EXPECT_NE(listing.rfind("# 3 archives hold it; its name in each:\n"
                          "#  | alpha.zip: OASIS.TXT\n"
                          "#  | bravo.zip: ADS/OASIS.TXT\n"
                          "#  | charlie.zip: OASIS.TXT\n",
                          at),
            std::string::npos)
      << listing;
  std::string taken = listing;
  taken.erase(at, 2);
  word_file active;
  ASSERT_FALSE(parse_word_file(taken, active)) << taken;
  ASSERT_EQ(active.members.files.size(), 1u);
  EXPECT_EQ(active.members.files[0].kind, file_entry::by::content);
  EXPECT_EQ(active.members.files[0].crc, 0x0d02a989u);
  EXPECT_EQ(active.members.files[0].size, 1867u);
}

INSTANTIATE_TEST_SUITE_P(Cases, suggest_listing_test, testing::ValuesIn(listing_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A piece with control bytes, in any locale, comes out commented out and
// escaped, with nothing in the listing that a terminal would obey: not
// even, where the locale is not UTF-8, a byte of a UTF-8 character that a
// terminal of eight-bit controls takes for one ("\xE2\x95\x9B" is three
// CP437 signs, and the UTF-8 of one box piece).
TEST(suggest_listing, control_bytes_are_escaped_and_not_in_effect) {
  recurring_texts count(recurring_texts::default_capacity);
  for (const char* name : {"alpha\xE2\x95\x9B.zip", "bravo.zip", "charlie.zip"}) {
    count.piece(text_kind::description, name + std::string(" does things\n"), false);
    for (const char* p : {"Call\x1b[2J the BBS \x9b"
                          "2J\n",
                          "\n", "\xE2\x95\x9B Anchor BBS\n", "\xE2\x95\x9B Node 2\n", "\n"})
      count.piece(text_kind::comment, p, false);
    count.end_archive(name);
  }
  const std::string plain = suggest_ending::suggest_listing(count, held_words{}, printer(false));
  EXPECT_NE(plain.find("one of them alpha\\xE2\\x95\\x9B.zip; a block of 2 lines"),
            std::string::npos)
      << plain;
  EXPECT_NE(plain.find("#  | \\xE2\\x95\\x9B Node 2\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("# strip-block \\xE2\\x95\\x9B Anchor BBS\n"), std::string::npos) << plain;
  for (bool utf8 : {true, false}) {
    const std::string listing = suggest_ending::suggest_listing(count, held_words{}, printer(utf8));
    EXPECT_EQ(listing.find('\x1b'), std::string::npos) << listing;
    // In UTF-8, a 9Bh byte only ever continues a character; as a character
    // of its own it would be U+009B.
    EXPECT_EQ(listing.find(utf8 ? "\xC2\x9B" : "\x9B"), std::string::npos) << listing;
    EXPECT_NE(listing.find("# strip Call\\x1B[2J the BBS \\x9B2J\n"), std::string::npos) << listing;
    word_file file;
    ASSERT_FALSE(parse_word_file(listing, file));
    EXPECT_EQ(file.entries.size(), utf8 ? 1u : 0u) << listing;
  }
}

// What the word file holds already, in effect or commented out as a
// suggestion once left alone, is not offered again: a weekly append gives
// only what is new.
TEST(suggest_listing, leaves_out_what_the_word_file_holds) {
  const std::string first = suggest_ending::suggest_listing(
      board_area(recurring_texts::default_capacity, {"The Anchor BBS", "Sysop: Jo"}, "Uploaded"),
      held_words{}, printer(true));
  // The sysop takes one in, leaves one commented out and deletes the
  // file's line as it came.
  std::string appended = "strip-word Uploaded\n" + first;
  const std::string kept = "strip The Anchor BBS\n", left = "strip Sysop: Jo\n";
  ASSERT_NE(appended.find(kept), std::string::npos) << appended;
  appended.replace(appended.find(left), left.size(), "# " + left);
  run_words words;
  ASSERT_FALSE(parse_word_file(appended, words.file));
  ASSERT_EQ(words.file.settled.size(), 1u);
  const held_words held = held_by(&words.file);

  const std::string again = suggest_ending::suggest_listing(
      board_area(recurring_texts::default_capacity, {"The Anchor BBS", "Sysop: Jo", "New line BBS"},
                 "Uploaded"),
      held, printer(true));
  EXPECT_EQ(again.find("Anchor"), std::string::npos) << again;
  EXPECT_EQ(again.find("Sysop"), std::string::npos) << again;
  EXPECT_EQ(again.find("strip-file-crc"), std::string::npos) << again;
  EXPECT_NE(again.find("\nstrip New line BBS\n"), std::string::npos) << again;
}

// Nothing recurs: the listing says so and still reads as a word file with
// no entries.
TEST(suggest_listing, with_nothing_found_reads_as_an_empty_word_file) {
  recurring_texts count;
  count.piece(text_kind::comment, "only once\n", false);
  count.end_archive("alpha.zip");
  const std::string listing = suggest_ending::suggest_listing(count, held_words{}, printer(true));
  EXPECT_NE(listing.find("# Nothing new recurs"), std::string::npos) << listing;
  word_file file;
  EXPECT_FALSE(parse_word_file(listing, file));
  EXPECT_TRUE(file.entries.empty());
}

}  // namespace
