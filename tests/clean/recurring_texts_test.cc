#include "clean/recurring_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct archive {
  std::string path;
  std::vector<std::string> description;
  std::vector<std::string> comment;
};

using text_list = std::vector<std::string>;

void feed(recurring_texts& r, const archive& a) {
  for (const std::string& p : a.description) r.kept_piece(text_kind::description, p);
  for (const std::string& p : a.comment) r.kept_piece(text_kind::comment, p);
  r.end_archive(a.path);
}

std::vector<recurring_texts::candidate> suggest(const std::vector<archive>& area) {
  recurring_texts r;
  for (const archive& a : area) feed(r, a);
  return r.candidates();
}

text_list texts_of(const std::vector<recurring_texts::candidate>& found, text_kind kind) {
  text_list out;
  for (const auto& c : found) {
    if (c.kind == kind) out.push_back(c.text);
  }
  return out;
}

const text_list board = {"\n",
                         "+--------------------------+\n",
                         "|  Downloaded from the Rusty Anchor  |\n",
                         "|  Sysop: Jo  (555) 123-4567 |\n",
                         "+--------------------------+\n",
                         "Call\x1b[1m the Anchor\n",
                         "ok\n"};

// What recurs where: the board's lines in the comments of unrelated products
// come out; frames, blank pieces, pieces of one or two letters or digits and
// pieces with control bytes never do.
TEST(RecurringTexts, BoardLinesInTheCommentsOfTwoProductsAndNothingElse) {
  const auto found = suggest({
      {"area/acd233.zip", {"Advanced Change Directory\n"}, board},
      {"area/zeroin22.zip", {"Zero In finds files fast\n"}, board},
  });
  EXPECT_EQ(
      texts_of(found, text_kind::comment),
      (text_list{"|  Downloaded from the Rusty Anchor  |", "|  Sysop: Jo  (555) 123-4567 |"}));
  EXPECT_TRUE(texts_of(found, text_kind::description).empty());
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].archives, 2u);
  EXPECT_EQ(found[0].example, "area/acd233.zip");
}

struct product_case {
  const char* name;
  std::vector<archive> area;
  bool suggested;  // the comment "Call the Rusty Anchor BBS" comes out
};

const text_list ad = {"Call the Rusty Anchor BBS\n"};
const text_list parser = {"PARSE-O-MATIC converts your files\n", "from one format to another.\n",
                          "Extract information, edit it.\n"};

const product_case product_cases[] = {
    {"two_products",
     {{"acd233.zip", {"Change directory\n"}, ad}, {"zeroin.zip", {"Find files\n"}, ad}},
     true},
    {"versions_by_name",
     {{"acd233.zip", {"ACD 2.33 changes directory\n"}, ad},
      {"ACD305.ZIP", {"ACD 3.05: faster\n"}, ad}},
     false},
    {"leading_digits_and_marks",
     {{"4decomp.zip", {"Decompiles batch files\n"}, ad}, {"4decomp1.zip", {"Now with help\n"}, ad}},
     false},
    {"one_description_under_two_names",
     {{"pom394a.zip", parser, ad}, {"pspa381.zip", parser, ad}},
     false},
    {"descriptions_sharing_most_lines",
     {{"batl173.zip", parser, ad},
      {"batlit15.zip", {"BatLite 1.5\n", parser[0], parser[1], "Extract it.\n"}, ad}},
     false},
    {"descriptions_sharing_half_or_less",
     {{"batl173.zip", parser, ad},
      {"batlit15.zip", {"BatLite 1.5\n", "compiles batch files\n", parser[1], "Fast.\n"}, ad}},
     true},
    {"without_descriptions_names_alone_decide",
     {{"bnewz97.zip", {}, ad}, {"bnewz007.zip", {}, ad}},
     false},
    {"name_without_letters", {{"0298.zip", {}, ad}, {"0398.zip", {}, ad}}, true},
};

class RecurringTextsProducts : public testing::TestWithParam<product_case> {};

TEST_P(RecurringTextsProducts, CommentComesOutOnlyForDifferentProducts) {
  const text_list expected =
      GetParam().suggested ? text_list{"Call the Rusty Anchor BBS"} : text_list{};
  EXPECT_EQ(texts_of(suggest(GetParam().area), text_kind::comment), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecurringTextsProducts, testing::ValuesIn(product_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A description is the author's text: one author's tools share a line in two
// of them, so it takes three products; a board's line in descriptions of
// unrelated products comes out, though it is part of what their sketches
// share.
TEST(RecurringTexts, DescriptionLinesTakeThreeProducts) {
  const std::string fee = "Registration $6\n", stamp = "Uploaded to the Rusty Anchor\n";
  auto tool = [&](const char* name, const char* what) {
    return archive{name, {what, "for batch files\n", "and the command line.\n", fee, stamp}, {}};
  };
  std::vector<archive> area = {tool("cleav155.zip", "Cleave clears the screen\n"),
                               tool("seter145.zip", "SetEr sets an errorlevel\n")};
  area[1].description[1] = "from a batch file\n";
  area[1].description[2] = "or the prompt.\n";
  EXPECT_TRUE(suggest(area).empty());
  area.push_back(
      {"delex127.zip", {"DelEx deletes all files\n", "but the ones you name.\n", fee, stamp}, {}});
  const auto found = suggest(area);
  EXPECT_EQ(texts_of(found, text_kind::description),
            (text_list{"Registration $6", "Uploaded to the Rusty Anchor"}));
  EXPECT_TRUE(texts_of(found, text_kind::comment).empty());
}

// Letters count without regard to case and the blanks around a piece do not
// count, as the tag test finds a strip text; the first archive's spelling is
// the one given. An archive counts once however often it holds the text, and
// the same text in a description and in a comment is counted for each.
TEST(RecurringTexts, CountsEachArchiveOnceByFoldedText) {
  const auto found = suggest({
      {"a.zip", {"Metropoli BBS\n", "A tool\n"}, {"Metropoli BBS\n", "  Metropoli BBS\n"}},
      {"b.zip", {"METROPOLI BBS", "Another tool\n"}, {"METROPOLI bbs   \n"}},
      {"c.zip", {"metropoli bbs\t\n"}, {}},
  });
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].kind, text_kind::description);
  EXPECT_EQ(found[0].text, "Metropoli BBS");
  EXPECT_EQ(found[0].archives, 3u);
  EXPECT_EQ(found[1].kind, text_kind::comment);
  EXPECT_EQ(found[1].archives, 2u);
  EXPECT_EQ(found[1].example, "a.zip");
}

TEST(RecurringTexts, MostFrequentFirstThenFirstSeen) {
  std::vector<archive> area;
  const char* names[] = {"alpha.zip", "bravo.zip", "charlie.zip", "delta.zip"};
  for (int i = 0; i < 4; ++i) {
    text_list comment = {"seen in two\n", "seen in four\n", "also in two\n"};
    if (i >= 2) comment = {"seen in four\n"};
    if (i == 3) comment.push_back("seen in two\n"), comment.push_back("also in two\n");
    area.push_back({names[i], {}, comment});
  }
  const auto found = suggest(area);
  EXPECT_EQ(texts_of(found, text_kind::comment),
            (text_list{"seen in four", "seen in two", "also in two"}));
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].archives, 4u);
  EXPECT_EQ(found[1].archives, 3u);
}

// The table holds at most its capacity: texts met once make room, a text that
// recurs stays, and its count may then fall short by what the room cost.
TEST(RecurringTexts, FullTableKeepsTheRecurringTexts) {
  constexpr std::size_t capacity = 64;
  recurring_texts r(capacity);
  std::size_t largest = 0;
  for (int i = 0; i < 500; ++i) {
    archive a{"p" + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i) + ".zip",
              {},
              {"Call the Rusty Anchor\n", "unique line number " + std::to_string(i) + "\n"}};
    feed(r, a);
    largest = std::max(largest, r.entries());
  }
  EXPECT_LE(largest, capacity);
  const auto found = r.candidates();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, "Call the Rusty Anchor");
  EXPECT_GT(r.shortfall(), 0u);
  EXPECT_GE(found[0].archives + r.shortfall(), 500u);
  EXPECT_LE(found[0].archives, 500u);

  recurring_texts roomy;
  feed(roomy, {"a.zip", {}, ad});
  feed(roomy, {"b1.zip", {}, ad});
  EXPECT_EQ(roomy.shortfall(), 0u);
}

// An archive adds at most a bounded number of pieces, however long its texts.
TEST(RecurringTexts, LongTextsAreCountedUpToTheBound) {
  recurring_texts r;
  for (const char* name : {"long.zip", "other.zip"}) {
    for (std::size_t i = 0; i < recurring_texts::max_pieces_per_archive + 10; ++i)
      r.kept_piece(text_kind::comment, "line " + std::to_string(i) + "\n");
    r.end_archive(name);
  }
  EXPECT_EQ(r.entries(), recurring_texts::max_pieces_per_archive);
  EXPECT_EQ(r.candidates().size(), recurring_texts::max_pieces_per_archive);
}

}  // namespace
