#include "clean/member_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(file_pattern, matches_as_dos_wildcards_on_the_stored_name) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"VIRUSCAN.RPT", "VIRUSCAN.RPT", true},
      {"viruscan.rpt", "ViruScan.Rpt", true},
      {"VIRUSCAN.RPT", "VIRUSCAN.RP", false},
      {"*.RPT", "SCAN.RPT", true},
      {"*.RPT", "SCAN.TXT", false},
      {"OASIS.?XT", "OASIS.TXT", true},
      {"OASIS.?XT", "OASIS.XT", false},
      {"SDN.*", "SDN.ID", true},
      {"SDN.*", "SDN", true},
      // No folder in the pattern: the last part, in any folder.
      {"_ADVERT.TXT", "SIG/_ADVERT.TXT", true},
      {"_ADVERT.TXT", "A/B/_advert.txt", true},
      {"_ADVERT.TXT", "SIG\\_ADVERT.TXT", true},
      {"SIG", "SIG/_ADVERT.TXT", false},
      // A folder in the pattern: the whole name, part by part.
      {"SIG/_ADVERT.TXT", "sig/_advert.txt", true},
      {"SIG/*.TXT", "SIG/_ADVERT.TXT", true},
      {"SIG/_ADVERT.TXT", "_ADVERT.TXT", false},
      {"SIG/_ADVERT.TXT", "X/SIG/_ADVERT.TXT", false},
      {"*/_ADVERT.TXT", "SIG/_ADVERT.TXT", true},
      {"*/_ADVERT.TXT", "SIG/SUB/_ADVERT.TXT", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(file_pattern_matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(member_list, reads_what_the_extractor_writes) {
  const auto got = parse_member_list(
      "db82472b 195 VIRUSCAN.RPT\n"
      "00000000 0 EMPTY\n"
      "ffffffff 18446744073709551615 SIG/A NAME WITH BLANKS\n");
  ASSERT_TRUE(got);
  const std::vector<listed_member> want = {
      {0xdb82472b, 195, "VIRUSCAN.RPT"},
      {0, 0, "EMPTY"},
      {0xffffffff, 18446744073709551615u, "SIG/A NAME WITH BLANKS"}};
  EXPECT_EQ(*got, want);
  EXPECT_EQ(parse_member_list(""), std::vector<listed_member>{});
}

TEST(member_list, refuses_any_line_not_of_its_form) {
  for (const char* bad :
       {"db82472b 195 VIRUSCAN.RPT", "db82472 195 A\n", "db82472bb 195 A\n", "db82472g 195 A\n",
        "db82472b 19x A\n", "db82472b  A\n", "db82472b 195 \n", "db82472b 195\n",
        "db82472b 195 A\tB\n", "db82472b -1 A\n", "x\n"}) {
    EXPECT_FALSE(parse_member_list(bad)) << bad;
  }
}

TEST(content_entry, takes_a_hexadecimal_crc_and_a_size) {
  file_entry e;
  EXPECT_FALSE(parse_content_text("DB82472B 195", e));
  EXPECT_EQ(e.crc, 0xdb82472bu);
  EXPECT_EQ(e.size, 195u);
  EXPECT_FALSE(parse_content_text("0 0", e));
  EXPECT_EQ(e.crc, 0u);
  for (const char* bad : {"DB82472B", "DB82472B  195", "DB82472B 195 ", "123456789 1", "XYZ 1",
                          "1 0x10", "1 -1", " 1 1", "1 99999999999999999999"}) {
    EXPECT_TRUE(parse_content_text(bad, e)) << bad;
  }
}

TEST(member_names, patterns_and_description_names_are_checked) {
  EXPECT_FALSE(check_file_pattern("SIG/_ADVERT.TXT"));
  EXPECT_FALSE(check_file_pattern("*.RPT"));
  for (const char* bad : {"SIG\\A.TXT", "/A.TXT", "SIG/", "SIG//A", "A\tB"})
    EXPECT_TRUE(check_file_pattern(bad)) << bad;

  const std::vector<std::string_view> work = {"temp.$$$", "comment.$$$"};
  EXPECT_FALSE(check_description_name("DESC.SDI", work));
  for (const char* bad :
       {"file_id.diz", "TEMP.$$$", "SUB/DESC.SDI", "DESC.*", "A B", ".desc", "-d"})
    EXPECT_TRUE(check_description_name(bad, work)) << bad;
}

// An archive of a program with the files boards added, and its descriptions.
const std::vector<listed_member> area_archive = {
    {0x11111111, 100, "PROG.EXE"},        {0x22222222, 50, "FILE_ID.DIZ"},
    {0x33333333, 40, "DESC.SDI"},         {0xdb82472b, 195, "VIRUSCAN.RPT"},
    {0x44444444, 300, "OASIS.TXT"},       {0x55555555, 10, "SIG/_ADVERT.TXT"},
    {0x66666666, 12, "DOCS/FILE_ID.DIZ"},
};

TEST(member_rules, removes_by_name_and_by_content_but_never_a_description) {
  member_rules r;
  r.descriptions = {"DESC.SDI"};
  r.files = {{file_entry::by::name, "viruscan.rpt", 0, 0, 1},
             {file_entry::by::name, "_ADVERT.TXT", 0, 0, 2},
             {file_entry::by::content, "", 0x44444444, 300, 3},
             {file_entry::by::name, "*.DIZ", 0, 0, 4},
             {file_entry::by::name, "DESC.*", 0, 0, 5},
             {file_entry::by::content, "", 0x22222222, 50, 6}};
  EXPECT_EQ(r.to_remove(area_archive),
            (std::vector<std::string>{"VIRUSCAN.RPT", "OASIS.TXT", "SIG/_ADVERT.TXT"}));
  const file_entry* by = r.removing(area_archive[4]);
  ASSERT_NE(by, nullptr);
  EXPECT_EQ(by->line, 3u);
  // The same content under another size is another file.
  EXPECT_EQ(r.removing({0x44444444, 301, "OASIS.TXT"}), nullptr);
}

TEST(member_rules, keeps_a_name_another_member_of_which_stays) {
  member_rules r;
  r.files = {{file_entry::by::content, "", 0x44444444, 300, 1}};
  const std::vector<listed_member> two = {
      {0x11111111, 100, "PROG.EXE"}, {0x44444444, 300, "README"}, {0x77777777, 9, "readme"}};
  EXPECT_EQ(r.to_remove(two), std::vector<std::string>{});
  // The member that stays may come first in the list.
  const std::vector<listed_member> kept_first = {
      {0x77777777, 9, "readme"}, {0x44444444, 300, "README"}, {0x44444444, 300, "AD.TXT"}};
  EXPECT_EQ(r.to_remove(kept_first), std::vector<std::string>{"AD.TXT"});
  // Two members of one name that both go: the name is given once.
  const std::vector<listed_member> twice = {
      {0x11111111, 100, "PROG.EXE"}, {0x44444444, 300, "AD.TXT"}, {0x44444444, 300, "ad.txt"}};
  EXPECT_EQ(r.to_remove(twice), std::vector<std::string>{"AD.TXT"});
}

TEST(member_rules, never_leaves_an_archive_of_descriptions_alone) {
  member_rules r;
  r.files = {{file_entry::by::name, "*.*", 0, 0, 1}};
  EXPECT_EQ(r.to_remove({{1, 1, "FILE_ID.DIZ"}, {2, 2, "AD.TXT"}, {3, 3, "SCAN.RPT"}}),
            std::vector<std::string>{});
  // A member named as one of the adder's options cannot be given to it,
  // and stays.
  EXPECT_EQ(r.to_remove({{1, 1, "FILE_ID.DIZ"}, {2, 2, "AD.TXT"}, {3, 3, "-d"}}),
            std::vector<std::string>{"AD.TXT"});
}

// The adder takes a bounded number of names in one run: the first ones are
// given, the rest stay for the next run, and with them in it the archive is
// not left with descriptions alone even though every member is one to go.
TEST(member_rules, gives_at_most_the_names_one_adder_run_takes) {
  member_rules r;
  r.files = {{file_entry::by::name, "AD*.TXT", 0, 0, 1}};
  std::vector<listed_member> many = {{1, 1, "FILE_ID.DIZ"}};
  for (std::size_t i = 0; i <= removal_choice::max_names; ++i)
    many.push_back({2, i, "AD" + std::to_string(i) + ".TXT"});
  const std::vector<std::string> names = r.to_remove(many);
  ASSERT_EQ(names.size(), removal_choice::max_names);
  EXPECT_EQ(names.front(), "AD0.TXT");
  EXPECT_EQ(names.back(), "AD" + std::to_string(removal_choice::max_names - 1) + ".TXT");
}

}  // namespace
