#include "clean/comment_clean.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const tag_set ifdc({{word_kind::strip, "Distributed by"}, {word_kind::strip_word, "BBS"}});

struct comment_case {
  const char* label;
  std::string before;
  std::string after;
  std::vector<std::string> dropped;
};

const std::string long_line = std::string(100, 'x') + " Distributed by\r\n";

const comment_case cases[] = {
    {"crlf", "one\r\nDistributed by IFDC\r\ntwo\r\n", "one\r\ntwo\r\n", {"Distributed by IFDC\n"}},
    {"bare_lf_gets_cr", "one\nDistributed by IFDC\ntwo\n", "one\r\ntwo\r\n",
     {"Distributed by IFDC\n"}},
    // Lines that end in CR CR LF, as many 1990s comments do, and a lone CR
    // at the end.
    {"bare_cr_dropped", "one\r\r\nDistributed by IFDC\r\r\n\r", "one\r\n",
     {"Distributed by IFDC\n"}},
    {"last_line_without_an_end", "one\r\nDistributed by IFDC", "one\r\n", {"Distributed by IFDC"}},
    {"last_line_kept_without_an_end", "Distributed by IFDC\r\ntwo", "two",
     {"Distributed by IFDC\n"}},
    {"whole_word_entry", "Call our BBS\r\nBBSes welcome\r\n", "BBSes welcome\r\n",
     {"Call our BBS\n"}},
    // A long line is read in 79-byte pieces, as a description's is; only the
    // piece with the tag goes.
    {"long_line_in_pieces", long_line, std::string(79, 'x'),
     {std::string(21, 'x') + " Distributed by\n"}},
    // The text ends at 1Ah; what follows it is kept as it is, line ends
    // and tags included.
    {"eof_mark_keeps_the_rest", "one\r\nDistributed by A\r\n\x1aSAUCE\n\rDistributed by B",
     "one\r\n\x1aSAUCE\n\rDistributed by B", {"Distributed by A\r\n"}},
    {"eof_mark_inside_a_line", "Distributed by A\x1a rest\n", "\x1a rest\n", {"Distributed by A"}},
    {"becomes_empty", "Distributed by IFDC\r\n  BBS  \r\n", "",
     {"Distributed by IFDC\n", "  BBS  \n"}},
    // Nothing dropped: byte for byte, whatever its line ends.
    {"untouched_keeps_its_bytes", "one\r\r\ntwo\nthree\r\x1a\nDistributed by", "", {}},
    {"empty", "", "", {}},
};

class comment_clean_cases : public ::testing::TestWithParam<comment_case> {};

TEST_P(comment_clean_cases, drops_the_tags_and_keeps_the_rest) {
  const comment_case& c = GetParam();
  std::vector<std::string> told;
  const cleaned_comment got =
      clean_comment(c.before, ifdc, [&](const str80& p) { told.push_back(std::string(p.view())); });
  std::vector<std::string> want = c.dropped;
  for (std::string& w : want) std::erase(w, '\r');  // pieces hold no CR
  EXPECT_EQ(told, want);
  EXPECT_EQ(got.dropped, c.dropped.size());
  EXPECT_EQ(got.bytes, c.dropped.empty() ? c.before : c.after);
}

INSTANTIATE_TEST_SUITE_P(cases, comment_clean_cases, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.label); });

// The longest comment an archive holds, one tag line among 800 others.
TEST(comment_clean, longest_comment) {
  std::string before;
  for (int i = 0; i < 800; ++i) before += "line " + std::to_string(i) + " of the board\r\n";
  before.insert(before.find("line 400 "), "Distributed by IFDC\r\n");
  before += std::string(max_comment - before.size(), '=');
  ASSERT_EQ(before.size(), max_comment);
  const cleaned_comment got = clean_comment(before, ifdc);
  EXPECT_EQ(got.dropped, 1u);
  std::string want = before;
  want.erase(want.find("Distributed by IFDC\r\n"), 21);
  EXPECT_EQ(got.bytes, want);
}

}  // namespace
