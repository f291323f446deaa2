#include "clean/recurring_texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

struct archive {
  std::string path;
  std::vector<std::string> description;
  std::vector<std::string> comment;
  std::optional<std::uint32_t> uploader = std::nullopt;
};

using text_list = std::vector<std::string>;
using suggestion = recurring_texts::suggestion;

void feed(recurring_texts& r, const archive& a) {
  for (const std::string& p : a.description) r.piece(text_kind::description, p, false);
  for (const std::string& p : a.comment) r.piece(text_kind::comment, p, false);
  r.end_archive(a.path, a.uploader);
}

std::vector<suggestion> suggest(const std::vector<archive>& area) {
  recurring_texts r;
  for (const archive& a : area) feed(r, a);
  return r.suggestions();
}

text_list texts_of(const std::vector<suggestion>& found, text_kind kind) {
  text_list out;
  for (const auto& s : found) {
    if (s.kind == kind) out.push_back(s.text);
  }
  return out;
}

// The texts in effect, and those given commented out.
text_list active_of(const std::vector<suggestion>& found, bool active = true) {
  text_list out;
  for (const auto& s : found) {
    if (s.active == active) out.push_back(s.text);
  }
  return out;
}

const suggestion* find(const std::vector<suggestion>& found, const std::string& text) {
  for (const auto& s : found) {
    if (s.text == text) return &s;
  }
  return nullptr;
}

const text_list board = {"\n",
                         "+--------------------------+\n",
                         "|  Downloaded from the Rusty Anchor  |\n",
                         "|  Sysop: Jo  (555) 123-4567 |\n",
                         "+--------------------------+\n",
                         "Call\x1b[1m the Anchor\n",
                         "ok\n"};

// A board's lines in the comments of unrelated products come out in effect,
// each with its mark; a piece with control bytes comes out commented out;
// frames, blank pieces and pieces of one or two letters or digits never do.
TEST(RecurringTexts, BoardLinesInTheCommentsOfTwoProducts) {
  const auto found = suggest({
      {"area/acd233.zip", {"Advanced Change Directory\n"}, board},
      {"area/zeroin22.zip", {"Zero In finds files fast\n"}, board},
  });
  EXPECT_EQ(texts_of(found, text_kind::comment),
            (text_list{"|  Downloaded from the Rusty Anchor  |", "|  Sysop: Jo  (555) 123-4567 |",
                       "Call\x1b[1m the Anchor"}));
  EXPECT_TRUE(texts_of(found, text_kind::description).empty());
  EXPECT_EQ(active_of(found), (text_list{"|  Downloaded from the Rusty Anchor  |",
                                         "|  Sysop: Jo  (555) 123-4567 |"}));
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].archives, 2u);
  EXPECT_EQ(found[0].sources, 2u);
  EXPECT_EQ(found[0].example, "area/acd233.zip");
  EXPECT_EQ(found[0].mark, board_mark::stamp);
  EXPECT_EQ(found[1].mark, board_mark::phone);
  EXPECT_EQ(found[2].why, "it holds control bytes");
}

// What makes two archives one product or one source: their descriptions,
// never their names. Versions under one description are one product; archives
// that share an author's line are one source.
enum class outcome { none, inactive, active };

struct product_case {
  const char* name;
  std::vector<archive> area;
  outcome comment;  // of the comment "Call the Rusty Anchor BBS"
};

const text_list ad = {"Call the Rusty Anchor BBS\n"};
const text_list parser = {"PARSE-O-MATIC converts your files\n", "from one format to another.\n",
                          "Extract information, edit it.\n"};

const product_case product_cases[] = {
    {"two_products",
     {{"acd233.zip", {"Change directory\n"}, ad}, {"zeroin.zip", {"Find files\n"}, ad}},
     outcome::active},
    {"a_collection_prefix_on_every_name",
     {{"bfds_acd233.zip", {"Change directory\n"}, ad}, {"bfds_zeroin.zip", {"Find files\n"}, ad}},
     outcome::active},
    {"names_alike_descriptions_apart",
     {{"acd233.zip", {"ACD 2.33 changes directory\n"}, ad},
      {"ACD305.ZIP", {"ACD 3.05: faster\n"}, ad}},
     outcome::active},
    {"one_description_under_two_names",
     {{"pom394a.zip", parser, ad}, {"pspa381.zip", parser, ad}},
     outcome::none},
    {"descriptions_sharing_most_lines",
     {{"batl173.zip", parser, ad},
      {"batlit15.zip", {"BatLite 1.5\n", parser[0], parser[1], "Extract it.\n"}, ad}},
     outcome::none},
    {"two_products_of_one_author",
     {{"batl173.zip", parser, ad},
      {"batlit15.zip", {"BatLite 1.5\n", "compiles batch files\n", parser[1], "Fast.\n"}, ad}},
     outcome::inactive},
    {"one_uploader_under_two_names",
     {{"acd233.zip", {"Change directory\n"}, ad, 1234}, {"zeroin.zip", {"Find files\n"}, ad, 1234}},
     outcome::inactive},
    {"one_uploader_and_one_other",
     {{"acd233.zip", {"Change directory\n"}, ad, 1234}, {"zeroin.zip", {"Find files\n"}, ad}},
     outcome::inactive},
    {"two_uploaders_and_one_other",
     {{"acd233.zip", {"Change directory\n"}, ad, 1234},
      {"zeroin.zip", {"Find files\n"}, ad, 99},
      {"muzak.zip", {"Plays music\n"}, ad}},
     outcome::active},
};

class RecurringTextsProducts : public testing::TestWithParam<product_case> {};

TEST_P(RecurringTextsProducts, CommentComesOutForDifferentProductsInEffectForDifferentSources) {
  const auto found = suggest(GetParam().area);
  const suggestion* s = find(found, "Call the Rusty Anchor BBS");
  switch (GetParam().comment) {
    case outcome::none:
      EXPECT_EQ(s, nullptr);
      break;
    case outcome::inactive:
      ASSERT_NE(s, nullptr);
      EXPECT_FALSE(s->active);
      EXPECT_NE(s->why.find("source"), std::string_view::npos) << s->why;
      break;
    case outcome::active:
      ASSERT_NE(s, nullptr);
      EXPECT_TRUE(s->active) << s->why;
      EXPECT_EQ(s->mark, board_mark::board_word);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecurringTextsProducts, testing::ValuesIn(product_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// An author-heavy area: two authors with several products each, every
// product holding its author's title, signature and registration lines, and
// a board's stamp in some of them. The authors' lines come out commented
// out, the board's stamp in effect; a line that recurs across authors (the
// game their add-ons are for) carries no board's mark and stays commented
// out too.
TEST(RecurringTexts, AuthorsLinesAcrossTheirProductsStayCommentedOut) {
  std::vector<archive> area;
  const std::string stamp = "Uploaded to The Rusty Anchor, Anytown\n";
  const std::string game = "An add-on for Legend of the Red Dragon\n";
  const char* sparrow[] = {"Dragon Tamer: tames the dragon\n", "Forest Maps for every level\n",
                           "A new inn with new barmaids\n", "Weapons shop of the north\n"};
  auto own = [](const std::string& what, int i) {
    return what + " line " + std::to_string(i) + " of its own\n";
  };
  for (int i = 0; i < 4; ++i)
    area.push_back(
        {"sp" + std::to_string(i) + ".zip",
         {sparrow[i], own("feature", i), own("usage", i), game, "*** SPARROW PUBLICATIONS ***\n",
          "Register for $5 and get every Sparrow add-on\n", stamp},
         {}});
  const char* owl[] = {"Owl Arena: fight other players\n", "A casino where gold is won\n",
                       "Owl's quest of the lost sword\n"};
  for (int i = 0; i < 3; ++i)
    area.push_back({"owl" + std::to_string(i) + ".zip",
                    {owl[i], own("owl feature", i), game, "-- Owl Works presents --\n"},
                    {}});
  area.push_back({"other.zip", {"A disk cataloguer\n", stamp}, {}});
  area.push_back({"third.zip", {"A text viewer for big files\n", stamp}, {}});
  const auto found = suggest(area);
  EXPECT_EQ(active_of(found), (text_list{"Uploaded to The Rusty Anchor, Anytown"}));
  for (const char* text :
       {"An add-on for Legend of the Red Dragon", "*** SPARROW PUBLICATIONS ***",
        "Register for $5 and get every Sparrow add-on", "-- Owl Works presents --"}) {
    const suggestion* s = find(found, text);
    ASSERT_NE(s, nullptr) << text;
    EXPECT_FALSE(s->active) << text;
  }
  // A line without a mark joins the archives that share it, the game's line
  // the two authors' too: counted that way, no text of theirs can stand in
  // more sources than it should.
  EXPECT_EQ(find(found, "An add-on for Legend of the Red Dragon")->sources, 1u);
  EXPECT_EQ(find(found, "Uploaded to The Rusty Anchor, Anytown")->sources, 3u);
}

// In a description a board's word alone is no board's mark: the authors
// of doors and of tools for boards write it in their own lines. A number
// or a stamp's verb is.
TEST(RecurringTexts, ABoardsWordAloneIsNoMarkInDescriptions) {
  std::vector<archive> area;
  const char* tools[] = {"LogTrim keeps logs short\n", "UserStat reports on callers\n",
                         "NodeWatch shows the nodes\n"};
  for (int i = 0; i < 3; ++i)
    area.push_back(
        {"t" + std::to_string(i) + ".zip",
         {tools[i], "Tool " + std::to_string(i) + ", its own line\n",
          "and another of tool " + std::to_string(i) + "\n",
          "Works with every BBS package I know.\n", "Uploaded to the Anchor, 555-123-4567\n"},
         {"Works with every BBS package I know.\n"}});
  const auto found = suggest(area);
  ASSERT_EQ(found.size(), 3u);
  for (const suggestion& s : found) {
    const bool stamp = s.text.starts_with("Uploaded");
    EXPECT_EQ(s.active, stamp || s.kind == text_kind::comment) << s.text << ": " << s.why;
    EXPECT_EQ(s.mark, stamp ? board_mark::phone : board_mark::board_word) << s.text;
  }
}

// A text of very common words is never in effect, wherever it recurs.
TEST(RecurringTexts, VeryCommonWordsAreNeverInEffect) {
  std::vector<archive> area;
  for (const char* name : {"a.zip", "b.zip", "c.zip"})
    area.push_back({name,
                    {},
                    {std::string("The\n"), "Our BBS: the files you want\n",
                     std::string("Product ") + name + "\n"}});
  const auto found = suggest(area);
  const suggestion* the = find(found, "The");
  ASSERT_NE(the, nullptr);
  EXPECT_FALSE(the->active);
  EXPECT_EQ(the->why, "it is made of very common words");
}

// A board's box that stands whole in its block in every archive that holds
// it is one strip-block entry on its most specific piece; a box that an
// archive shares its block with another line is given line by line.
TEST(RecurringTexts, WholeBlocksBecomeOneEntry) {
  const text_list box = {"\n", "The Rusty Anchor\n", "Open all night for you\n",
                         "Call 555-123-4567 now\n", "\n"};
  auto with = [&](text_list extra) {
    text_list c = box;
    c.insert(c.end(), extra.begin(), extra.end());
    return c;
  };
  {
    const auto found = suggest(
        {{"a.zip", {"A\n"}, with({"Thanks for using Foo\n"})}, {"b.zip", {"B\n"}, with({})}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].block);
    EXPECT_TRUE(found[0].active);
    EXPECT_EQ(found[0].text, "Call 555-123-4567 now");
    EXPECT_EQ(found[0].pieces,
              (text_list{"The Rusty Anchor", "Open all night for you", "Call 555-123-4567 now"}));
  }
  text_list joined = box;
  joined.insert(joined.begin() + 4, "Foo 1.0 by Joe\n");
  const auto found = suggest({{"a.zip", {"A\n"}, joined}, {"b.zip", {"B\n"}, with({})}});
  EXPECT_EQ(found.size(), 3u);
  for (const auto& s : found) EXPECT_FALSE(s.block) << s.text;
  // Lines without a mark of their own that stand in a block with one in
  // only some archives are no board's by that block.
  EXPECT_EQ(active_of(found), (text_list{"Call 555-123-4567 now"}));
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
    text_list comment = {"seen in two\n", "\n", "seen in four\n", "\n", "also in two\n"};
    if (i >= 2) comment = {"seen in four\n"};
    if (i == 3) comment = {"seen in two\n", "\n", "seen in four\n", "\n", "also in two\n"};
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
              {"Call the Rusty Anchor\n", "\n", "unique line number " + std::to_string(i) + "\n"}};
    feed(r, a);
    largest = std::max(largest, r.entries());
  }
  EXPECT_LE(largest, capacity);
  const auto found = r.suggestions();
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
      r.piece(text_kind::comment, "line " + std::to_string(i) + "\n", false);
    r.end_archive(name);
  }
  EXPECT_EQ(r.entries(), recurring_texts::max_pieces_per_archive);
  const auto found = r.suggestions();
  ASSERT_EQ(found.size(), 1u) << "the two archives' texts recur whole: one block";
  EXPECT_EQ(found[0].pieces.size(), recurring_texts::max_pieces_per_archive);
}

// A piece the word file drops is no suggestion, but its mark counts for the
// block it stands in.
TEST(RecurringTexts, DroppedPiecesMarkTheirBlock) {
  recurring_texts r;
  for (const char* name : {"a.zip", "b.zip"}) {
    r.piece(text_kind::comment, "BJr\n", false);
    r.piece(text_kind::comment, "Distributed by the FileGate, 1:393/68\n", true);
    r.end_archive(name);
  }
  const auto found = r.suggestions();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, "BJr");
  EXPECT_TRUE(found[0].active) << found[0].why;
  EXPECT_EQ(found[0].mark, board_mark::network);
}

// Members by content: a file that stands byte for byte in the archives of
// three products comes out, with its name as it stands in each archive; one
// content in fewer products, in one product under several names, empty, or
// only in lists that turned out no lists, does not.
struct file_case {
  const char* name;
  std::vector<const char*> archives;  // each holds the file
  bool recurs;
  bool void_lists = false;  // each archive's list is dropped before its end
  std::uint64_t size = 1867;
  bool one_description = false;
};

const file_case file_cases[] = {
    {"three_products", {"area/menuto.zip", "area/clipug.zip", "area/ahp142.zip"}, true},
    {"two_products", {"area/menuto.zip", "area/clipug.zip"}, false},
    {"one_product_three_names",
     {"area/attr107.zip", "area/attr108.zip", "area/ATTR109.ZIP"},
     false,
     false,
     1867,
     true},
    {"empty", {"a/menuto.zip", "a/clipug.zip", "a/ahp142.zip"}, false, false, 0},
    {"lists_void", {"a/menuto.zip", "a/clipug.zip", "a/ahp142.zip"}, false, true},
};

class RecurringFiles : public testing::TestWithParam<file_case> {};

TEST_P(RecurringFiles, ContentComesOutOnlyInThreeProducts) {
  const file_case& c = GetParam();
  recurring_texts r;
  int i = 0;
  for (const char* path : c.archives) {
    const std::string line =
        c.one_description ? "Attr sets attributes\n" : "Product number " + std::to_string(i) + "\n";
    r.piece(text_kind::description, line, false);
    r.listed_file(0xd02a9891, c.size, i == 0 ? "OASIS.TXT" : "info/oasis.txt");
    r.listed_file(0xd02a9891, c.size, "COPY.TXT");  // twice in one archive: once
    r.listed_file(0x1234, 10 + i++, "README");      // another content each time
    if (c.void_lists) r.drop_files();
    r.end_archive(path);
  }
  const auto files = r.files();
  if (!c.recurs) {
    EXPECT_TRUE(files.empty());
    return;
  }
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].crc, 0xd02a9891u);
  EXPECT_EQ(files[0].size, c.size);
  EXPECT_EQ(files[0].archives, c.archives.size());
  ASSERT_EQ(files[0].where.size(), c.archives.size());
  EXPECT_EQ(files[0].where[0], (std::pair<std::string, std::string>{c.archives[0], "OASIS.TXT"}));
  EXPECT_EQ(files[0].where[1],
            (std::pair<std::string, std::string>{c.archives[1], "info/oasis.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RecurringFiles, testing::ValuesIn(file_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
