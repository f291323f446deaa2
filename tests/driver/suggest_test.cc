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

// The listing, appended to a word file that ends in another section and
// without its last line end, reads as a word file whose new entries are the
// suggestions, each in its section, with the texts as the archives hold
// them: CP437 box pieces, a backslash, and CP437 bytes that happen to read
// as UTF-8 ("\xC3\xA9" is two box pieces, not an e acute). An entry after
// the listing applies everywhere again.
TEST_P(suggest_listing_test, appended_to_a_word_file_gives_the_suggestions) {
  const std::string box = "\xCD\xCD Rusty Anchor \xCD\xCD", slash = "Files in C:\\BBS\\NEW",
                    bytes = "\xC3\xA9 Call the Anchor", diz = "Uploaded to the Anchor";
  recurring_texts count(GetParam().capacity);
  const char* names[] = {"alpha.zip", "bravo.zip", "charlie.zip"};
  for (int i = 0; i < 3; ++i) {
    count.kept_piece(text_kind::description, names[i] + std::string(" does things\n"));
    count.kept_piece(text_kind::description, diz + "\n");
    for (const std::string& p : {box, slash, bytes}) count.kept_piece(text_kind::comment, p + "\n");
    count.end_archive(names[i]);
  }
  for (int i = 0; GetParam().capacity < 100 && i < 20; ++i) {
    count.kept_piece(text_kind::comment, "once " + std::to_string(i) + "\n");
    count.end_archive("x" + std::to_string(i) + ".zip");
  }
  EXPECT_EQ(count.shortfall() > 0, GetParam().capacity < 100);

  const printer print(GetParam().utf8);
  const std::string listing = suggest_ending::suggest_listing(count, print);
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
  ASSERT_EQ(file.entries.size(), want.size()) << listing;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(file.entries[i].text, want[i].text) << i;
    EXPECT_EQ(file.entries[i].where, want[i].where) << i;
    EXPECT_EQ(file.entries[i].kind, want[i].kind) << i;
  }
  EXPECT_NE(listing.find("# 3 archives, one of them alpha.zip\nstrip " + diz + "\n"),
            std::string::npos)
      << listing;
}

INSTANTIATE_TEST_SUITE_P(Cases, suggest_listing_test, testing::ValuesIn(listing_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing recurs: the listing says so and still reads as a word file with
// no entries.
TEST(suggest_listing, with_nothing_found_reads_as_an_empty_word_file) {
  recurring_texts count;
  count.kept_piece(text_kind::comment, "only once\n");
  count.end_archive("alpha.zip");
  const std::string listing = suggest_ending::suggest_listing(count, printer(true));
  EXPECT_NE(listing.find("# No text recurs"), std::string::npos) << listing;
  word_file file;
  EXPECT_FALSE(parse_word_file(listing, file));
  EXPECT_TRUE(file.entries.empty());
}

}  // namespace
