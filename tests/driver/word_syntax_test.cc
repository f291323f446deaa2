// What a word file says: its entries with their lines and sections, its
// settings, the entries typed in UTF-8, and what refuses it; and that what
// --tags prints of it reads back as the same rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "driver/tags_option.h"
#include "driver/word_file.h"
#include "tests/support/files.h"

namespace {

using k = word_kind;

TEST(word_syntax, entries_keep_their_lines_and_sections) {
  word_file f;
  ASSERT_FALSE(
      parse_word_file("strip A\n"
                      "# a comment\n"
                      "[comments]\n"
                      "strip-block Sysop:\r\n"
                      "  tidy\n"
                      "[descriptions]  \n"
                      "keep-word B\n"
                      "\n"
                      "[all]\n"
                      "strip-pattern ^\\d{3}-\\d{4}$\n"
                      "keep-pattern (?:RED|DEEP) \\w+\n"
                      "untouched\n",
                      f));
  const std::vector<word_entry> want = {
      {k::strip, "A", section::all, 1},
      {k::strip_block, "Sysop:", section::comments, 4},
      {k::keep_word, "B", section::descriptions, 7},
      {k::strip_pattern, "^\\d{3}-\\d{4}$", section::all, 10},
      {k::keep_pattern, "(?:RED|DEEP) \\w+", section::all, 11},
  };
  EXPECT_EQ(f.entries, want);
  EXPECT_TRUE(f.settings.tidy) << "a setting applies wherever it stands";
  EXPECT_TRUE(f.settings.untouched);
  // The [comments] header only sorts entries into a section; it does not switch on the comments
  // setting.
  EXPECT_FALSE(f.comments);
  EXPECT_FALSE(f.include_defaults);
}

// An entry typed in UTF-8 is taken in code page 437, as descriptions are
// written; bytes that are no UTF-8 are taken as they are.
TEST(word_syntax, utf8_entries_are_taken_in_cp437) {
  // The line is given without its newline, which the loop adds. In the raw row, 0xCD would open a
  // two-byte UTF-8 sequence but a second 0xCD cannot continue it, so the text is not UTF-8 and
  // stays as typed.
  struct utf8_case {
    std::string line;
    std::string text;
  } cases[] = {
      {"strip \xE2\x95\x90\xE2\x95\x90 Board", "\xCD\xCD Board"},  // the double rule
      {"strip caf\xC3\xA9", "caf\x82"},                            // e acute
      {"strip \xCE\xA3\xCF\x83", "\xE4\xE5"},                      // sigma, both cases
      {"strip \xCD\xCD raw", "\xCD\xCD raw"},                      // CP437 bytes as typed
      {"strip plain", "plain"},
      {"strip-pattern \xE2\x95\x90+", "\xE2\x95\x90+"},  // a pattern is matched as Unicode
  };
  for (const utf8_case& c : cases) {
    word_file f;
    ASSERT_FALSE(parse_word_file(c.line + "\n", f)) << c.line;
    ASSERT_EQ(f.entries.size(), 1u);
    EXPECT_EQ(f.entries[0].text, c.text) << c.line;
  }
}

TEST(word_syntax, refusals_name_the_line) {
  struct refusal_case {
    std::string text;
    std::size_t line;
    std::string what;
  } cases[] = {
      {"strip A\n\nstrip-word\n", 3, "strip-word without a text"},
      {"oops\n", 1, "unknown keyword \"oops\""},
      {"comments on\n", 1, "comments stands alone on its line"},
      {"tidy\nuntouched please\n", 2, "untouched stands alone on its line"},
      {"strip A\n[description]\n", 2,
       "unknown section \"[description]\" (there are [descriptions], [comments], [all])"},
      {"strip x\rx\n", 1, "a carriage return in the text, which no piece holds"},
      {"strip \xE2\x82\xAC uro\n", 1,
       "the character U+20AC in the text, which code page 437 and so no description has"},
      {"strip " + std::string(80, 'a') + "\n", 1, "a text of 80 bytes, longer than 79"},
      // 79 characters of CP437 are 79 bytes, though more in UTF-8.
      {"strip " + std::string(40, 'a') + "\n" + "strip " +
           [] {
             // Eighty characters of three bytes each make 240 bytes as typed, yet the message says
             // 80: the length is taken after the change to code page 437, where each is one byte.
             std::string s;
             for (int i = 0; i < 80; ++i) s += "\xE2\x95\x90";
             return s;
           }() +
           "\n",
       2, "a text of 80 bytes, longer than 79"},
  };
  for (const refusal_case& c : cases) {
    word_file f;
    const auto fault = parse_word_file(c.text, f);
    ASSERT_TRUE(fault) << c.text;
    EXPECT_EQ(fault->line, c.line) << c.text;
    EXPECT_EQ(fault->what, c.what) << c.text;
  }
}

// File rules and description names carry no section: those below [comments] come out like the one
// above it. Names keep the case they were typed in.
TEST(word_syntax, member_entries_and_description_names_apply_wherever_they_stand) {
  word_file f;
  ASSERT_FALSE(
      parse_word_file("strip-file VIRUSCAN.RPT\n"
                      "[comments]\n"
                      "strip-file SIG/_ADVERT.TXT\n"
                      "strip-file-crc 1A2b3C4d 300\n"
                      "description DESC.SDI\n"
                      "description info.sdi\n"
                      "strip A\n",
                      f));
  using by = file_entry::by;
  // A rule by name holds the pattern and zeros for CRC and size; one by content holds an empty
  // pattern and both numbers. The hexadecimal digits may mix cases, 1A2b3C4d giving 0x1a2b3c4d.
  const std::vector<file_entry> want = {{by::name, "VIRUSCAN.RPT", 0, 0, 1},
                                        {by::name, "SIG/_ADVERT.TXT", 0, 0, 3},
                                        {by::content, "", 0x1a2b3c4d, 300, 4}};
  EXPECT_EQ(f.members.files, want);
  EXPECT_EQ(f.members.descriptions, (std::vector<std::string>{"DESC.SDI", "info.sdi"}));
  ASSERT_EQ(f.entries.size(), 1u) << "member lines are no text entries";

  // The CRC 123456789 has valid digits but nine of them, more than 32 bits hold; 1234 passes, as
  // the fault in the next row is the size. Case is ignored when names are compared, so MEMBERS.$$$
  // is taken for the work file and desc.sdi repeats DESC.SDI.
  const struct {
    std::string text;
    std::size_t line;
    std::string what;
  } refusals[] = {
      {"strip-file\n", 1, "strip-file without a text"},
      {"strip-file SIG\\AD.TXT\n", 1, "a pattern parts its folders with '/'"},
      {"strip-file-crc 1234\n", 1, "strip-file-crc takes a CRC and a size"},
      {"strip-file-crc 123456789 1\n", 1, "the CRC \"123456789\" is not a CRC-32 in hexadecimal"},
      {"strip-file-crc 1234 12k\n", 1, "the size \"12k\" is not a number of bytes"},
      {"description FILE_ID.DIZ\n", 1, "FILE_ID.DIZ is always cleaned"},
      {"description MEMBERS.$$$\n", 1, "the name of the run's work file members.$$$"},
      {"description DESC.SDI\ndescription desc.sdi\n", 2, "description desc.sdi is given twice"},
      {"description A\ndescription B\ndescription C\ndescription D\ndescription E\n", 5,
       "more than 4 description names"},
  };
  for (const auto& c : refusals) {
    const auto fault = parse_word_file(c.text, f);
    ASSERT_TRUE(fault) << c.text;
    EXPECT_EQ(fault->line, c.line) << c.text;
    EXPECT_EQ(fault->what, c.what) << c.text;
  }
}

TEST(word_syntax, include_defaults_adds_the_built_in_entries_after_the_file_s) {
  word_file file;
  ASSERT_FALSE(parse_word_file("strip-word MOTH\ninclude-defaults\nkeep Behemoth\n", file));
  std::vector<word_entry> want = {{k::strip_word, "MOTH", section::all, 1},
                                  {k::keep, "Behemoth", section::all, 3}};
  for (const word_entry& e : builtin_entries()) want.push_back(e);
  EXPECT_EQ(entries_in_effect(file), want);
  // Pins the built-in entries by their count, first and last, so a change to any of these has to
  // be made here too.
  EXPECT_EQ(builtin_entries().size(), 10u);
  EXPECT_EQ(builtin_entries().front(), (word_entry{k::strip, "COURIER"}));
  EXPECT_EQ(builtin_entries().back(), (word_entry{k::keep, "DEEP WAVE"}));

  // The same object is parsed into again. The result may hold neither the earlier entries nor the
  // earlier include-defaults, so parsing has to start afresh.
  ASSERT_FALSE(parse_word_file("strip-word MOTH\n", file));
  EXPECT_EQ(entries_in_effect(file),
            (std::vector<word_entry>{{k::strip_word, "MOTH", section::all, 1}}))
      << "without it the file replaces both lists";
}

// What --tags prints is a word file that gives the same rules again: the
// settings, the entries of every section in their order, and CP437 texts
// whether the listing shows them in UTF-8 or as the bytes themselves.
TEST(word_syntax, tags_listing_reads_back_as_the_same_file) {
  // Covers what is awkward to print: raw CP437 beside UTF-8, spaces at both ends of a text, a text
  // that begins with "#", sections out of their usual order, and settings after the entries.
  const std::string text =
      "[comments]\n"
      "strip-block Sysop:\n"
      "strip-pattern ^\\s*\\(?\\d{3}\\)?[- ]\\d{3}-\\d{4}\\s*$\n"
      "[all]\n"
      "strip \xCD\xCD\xCD Board\n"
      "keep \xE2\x95\x94 Red\n"
      "keep-word  two  spaces \n"
      "strip # not a comment\n"
      "[descriptions]\n"
      "strip-word Mothra\x82\n"
      "strip-file SIG/*.TXT\n"
      "description DESC.SDI\n"
      "strip-file-crc 1a2B 300\n"
      "tidy\nuntouched\ncomments\ninclude-defaults\n";
  run_words words;
  words.path = "/etc/dizscrub/tags";
  ASSERT_FALSE(parse_word_file(text, words.file));
  for (const bool utf8 : {true, false}) {
    const std::string listing = tags_listing(words, printer(utf8));
    word_file again;
    ASSERT_FALSE(parse_word_file(listing, again)) << listing;
    // The order of the entries means nothing to the rules.
    auto plain = [](std::vector<word_entry> all) {
      for (word_entry& e : all) e.line = 0;
      // Kind, section and text are what is left once the lines are 0, so equal collections sort to
      // equal vectors, and a duplicate lost in the listing would still show.
      std::sort(all.begin(), all.end(), [](const word_entry& a, const word_entry& b) {
        return std::tie(a.kind, a.where, a.text) < std::tie(b.kind, b.where, b.text);
      });
      return all;
    };
    // Comparing the entries in effect passes whether the listing repeats include-defaults or
    // writes the built-in entries out.
    EXPECT_EQ(plain(entries_in_effect(again)), plain(entries_in_effect(words.file))) << listing;
    EXPECT_EQ(again.settings.tidy, true);
    EXPECT_EQ(again.settings.untouched, true);
    EXPECT_EQ(again.comments, true);
    // Takes its argument by value, so the lines are cleared in a copy. Unlike the entries, file
    // rules and descriptions are not sorted and must come back in their order.
    auto unnumbered = [](member_rules m) {
      for (file_entry& e : m.files) e.line = 0;
      return std::make_pair(m.files, m.descriptions);
    };
    EXPECT_EQ(unnumbered(again.members), unnumbered(words.file.members)) << listing;
    // Reading back alone would not show which form was printed, so the listing itself is searched
    // for the double rule: three bytes a character in UTF-8, one in CP437.
    const std::string rule = utf8 ? "\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90" : "\xCD\xCD\xCD";
    EXPECT_NE(listing.find("strip " + rule + " Board\n"), std::string::npos) << listing;
  }
}

// A pattern RE2 cannot compile refuses the file with its line, before any
// archive; so does one that applies only to comments.
TEST(word_syntax, bad_pattern_refuses_the_file_with_its_line) {
  test_support::temp_dir dir;
  const std::string path = dir / "tags";
  for (const char* section : {"[all]", "[comments]"}) {
    test_support::write_file(
        path, std::string("strip A\n") + section + "\nstrip-pattern \\d{3}\nkeep-pattern (open\n");
    word_file_places places;
    places.named = path.c_str();
    const word_file_result r = read_run_words(places);
    EXPECT_FALSE(r.words);
    EXPECT_EQ(r.refusal, path + ":4: a bad pattern: missing ): (open") << section;
  }
}

}  // namespace
