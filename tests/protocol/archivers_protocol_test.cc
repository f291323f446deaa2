// The two sides of the archiver boundary read what the other writes.
#include <gtest/gtest.h>

#include <string>

#include "protocol/archivers.h"

namespace {

// Each mark goes through encode_held and then decode_held, and the result must equal the original
// in every field. The second mark pushes the edges: the largest 64-bit number, the last nanosecond
// count below a full second, and a path holding the blank and colon that also separate the fields.
TEST(protocol_held, the_setting_reads_back_as_written) {
  const protocol::held_mark marks[] = {
      {1, 2, 3, 4, 5, 6, "a.zip"},
      // The archive's path runs to the end, blanks and colons included.
      {18446744073709551615u, 0, 2049, 1234567, 1700000000, 999999999, "up loads/a: b.ZIP"},
      {0, 0, 0, 0, 0, 0, "/srv/files/x"},
  };
  for (const protocol::held_mark& m : marks) {
    const std::optional<protocol::held_mark> back = protocol::decode_held(protocol::encode_held(m));
    // Stops here on a refused text, since dereferencing the empty optional below would be
    // undefined.
    ASSERT_TRUE(back) << protocol::encode_held(m);
    EXPECT_EQ(*back, m);
  }
  // Round trips would still pass if both functions changed their form together, so one text is
  // pinned literally. The nanoseconds are a plain count without padding: .6 is 6 ns, not six
  // tenths of a second.
  EXPECT_EQ(protocol::encode_held(marks[0]), "1:2 3:4:5.6 a.zip");
}

TEST(protocol_held, a_setting_of_another_form_is_refused) {
  const char* const bad[] = {
      "",
      "1:2 3:4:5.6",             // no archive
      "1:2 3:4:5.6 ",            // an empty archive
      "1:2 3:4:5 a.zip",         // no nanoseconds
      "1:2 3:4:5.1000000000 a",  // a second's worth of nanoseconds
      "1:2 3:4:-5.6 a",          // a time before 1970 is no change time of a found file
      "-1:2 3:4:5.6 a",
      "1:2  3:4:5.6 a",  // two blanks
      "1:2 3:4:5.6a",
      "1:2 3:x:5.6 a",
      "1:2 3:4:5.6\ta",
      "18446744073709551616:2 3:4:5.6 a",  // beyond 64 bits
  };
  for (const char* s : bad) EXPECT_FALSE(protocol::decode_held(s)) << s;
}

TEST(protocol_member_line, a_listed_member_reads_back_as_written) {
  const std::string longest(protocol::max_stored_name, 'N');
  const protocol::member_line lines[] = {
      {0, 0, "A"},
      {0xdeadbeef, 18446744073709551615u, "DIR/sub dir/READ ME.TXT"},
      {0x0000ffff, 42, longest},
      {1, 2, "\x80\xff high bytes"},
  };
  for (const protocol::member_line& m : lines) {
    const std::string text = protocol::format_member_line(m);
    // An empty text is how format_member_line refuses a name, and back() must not be called on
    // one.
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    // The limit counts the line without its line feed, which is also how the parser takes it
    // below.
    EXPECT_LE(text.size() - 1, protocol::max_member_line);
    const auto back =
        protocol::parse_member_line(std::string_view(text).substr(0, text.size() - 1));
    ASSERT_TRUE(back) << text.substr(0, 40);
    EXPECT_EQ(back->crc, m.crc);
    EXPECT_EQ(back->size, m.size);
    EXPECT_EQ(back->name, m.name);
  }
  // Pins the form itself: the CRC is padded to eight lowercase hex digits, the size is plain
  // decimal.
  EXPECT_EQ(protocol::format_member_line({0xab, 7, "X.TXT"}), "000000ab 7 X.TXT\n");
}

TEST(protocol_member_line, a_name_that_would_break_its_line_has_none) {
  const char* const names[] = {"", "A\nB", "A\rB", "TAB\tNAME", "DEL\x7f"};
  for (std::string_view name : names) {
    EXPECT_EQ(protocol::format_member_line({1, 1, name}), "") << name;
    // The CRC and size in front are well formed, so only the name can cause the refusal.
    EXPECT_FALSE(protocol::parse_member_line("00000001 1 " + std::string(name))) << name;
  }
  // Each line spoils one field, for example a CRC of seven digits or a size of 2^64, one more than
  // the largest that reads back above.
  const char* const lines[] = {"0000001 1 A",
                               "00000001  A",
                               "00000001 1",
                               "0000000g 1 A",
                               "00000001 -1 A",
                               "00000001 1x A",
                               "00000001 18446744073709551616 A"};
  for (const char* line : lines) EXPECT_FALSE(protocol::parse_member_line(line)) << line;
}

TEST(protocol_names, stored_names_compare_without_regard_to_ascii_case_only) {
  EXPECT_TRUE(protocol::same_name("file_id.diz", protocol::description_name));
  EXPECT_TRUE(protocol::same_name("File_Id.Diz", "FILE_ID.DIZ"));
  EXPECT_FALSE(protocol::same_name("FILE_ID.DIZ ", "FILE_ID.DIZ"));
  // CP437's accented letters are no case pair of ASCII's.
  EXPECT_FALSE(protocol::same_name("\x81", "\x9a"));
  // These pairs differ only in bit 0x20, as ASCII letter cases do (0x40 and 0x60 here), so folding
  // by that bit alone would wrongly match them.
  EXPECT_FALSE(protocol::same_name("@", "`"));
  EXPECT_FALSE(protocol::same_name("[", "{"));
}

}  // namespace
