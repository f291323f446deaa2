#include "clean/text_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "clean/ascii.h"

namespace {

using namespace std::string_literals;

// The rules for one kind of text from entries and settings.
run_rules rules_of(const std::vector<word_entry>& entries, rule_settings settings = {}) {
  run_rules r;
  EXPECT_FALSE(compile_rules(entries, settings, true, r));
  return r;
}

const std::vector<word_entry> board_entries = {
    {word_kind::strip, "Distributed by"},
    {word_kind::strip_word, "BBS"},
    {word_kind::keep, "keep me"},
    {word_kind::strip_block, "Sysop:"},
};

std::vector<std::string> without_cr(std::vector<std::string> pieces) {
  for (std::string& p : pieces) std::erase(p, '\r');
  return pieces;
}

// Every piece as the filter judged it, for the tests to compare.
struct heard : piece_listener {
  void piece(text_kind, std::string_view p, bool dropped) override {
    (dropped ? gone : stayed).push_back(std::string(p));
  }
  std::vector<std::string> gone, stayed;
};

struct text_case {
  const char* label;
  std::string before;
  std::string after;  // the text a run leaves
  std::vector<std::string> dropped;
};

const std::string long_line = std::string(100, 'x') + " Distributed by\r\n";

// An archive comment with the entries alone: what the tag test drops goes,
// the rest is written with CR LF, and what follows a 1Ah is kept.
const text_case comment_cases[] = {
    {"crlf", "one\r\nDistributed by IFDC\r\ntwo\r\n", "one\r\ntwo\r\n", {"Distributed by IFDC\n"}},
    {"bare_lf_gets_cr",
     "one\nDistributed by IFDC\ntwo\n",
     "one\r\ntwo\r\n",
     {"Distributed by IFDC\n"}},
    // Lines that end in CR CR LF, as many 1990s comments do, and a lone CR
    // at the end.
    {"bare_cr_dropped",
     "one\r\r\nDistributed by IFDC\r\r\n\r",
     "one\r\n",
     {"Distributed by IFDC\n"}},
    {"last_line_without_an_end", "one\r\nDistributed by IFDC", "one\r\n", {"Distributed by IFDC"}},
    {"last_line_kept_without_an_end",
     "Distributed by IFDC\r\ntwo",
     "two",
     {"Distributed by IFDC\n"}},
    {"whole_word_entry",
     "Call our BBS\r\nBBSes welcome\r\n",
     "BBSes welcome\r\n",
     {"Call our BBS\n"}},
    // A long line is read in 79-byte pieces, as a description's is; only the
    // piece with the tag goes.
    {"long_line_in_pieces",
     long_line,
     std::string(79, 'x'),
     {std::string(21, 'x') + " Distributed by\n"}},
    {"eof_mark_keeps_the_rest",
     "one\r\nDistributed by A\r\n\x1aSAUCE\n\rDistributed by B",
     "one\r\n\x1aSAUCE\n\rDistributed by B",
     {"Distributed by A\r\n"}},
    {"eof_mark_inside_a_line", "Distributed by A\x1a rest\n", "\x1a rest\n", {"Distributed by A"}},
    {"becomes_empty",
     "Distributed by IFDC\r\n  BBS  \r\n",
     "",
     {"Distributed by IFDC\n", "  BBS  \n"}},
    // Nothing dropped: byte for byte, whatever its line ends.
    {"untouched_keeps_its_bytes", "one\r\r\ntwo\nthree\r\x1a\nDistributed by", "", {}},
    {"empty", "", "", {}},
    // A block that holds "Sysop:" goes whole, but for the piece with a keep
    // text; the blocks beside it stay.
    {"strip_block",
     "Tool 1.0\r\n\r\nThe Board\r\nSysop: Joe\r\nkeep me too\r\n555-1234\r\n\r\nend\r\n",
     "Tool 1.0\r\n\r\nkeep me too\r\n\r\nend\r\n",
     {"The Board\n", "Sysop: Joe\n", "555-1234\n"}},
    {"strip_block_at_the_end",
     "Tool\r\n\r\nThe Board\r\nSysop: Joe",
     "Tool\r\n\r\n",
     {"The Board\n", "Sysop: Joe"}},
};

class comment_texts : public ::testing::TestWithParam<text_case> {};

TEST_P(comment_texts, drops_the_tags_and_keeps_the_rest) {
  const text_case& c = GetParam();
  const run_rules r = rules_of(board_entries);
  heard h;
  const cleaned_text got = clean_text(c.before, r.comment, true, true, &h);
  EXPECT_EQ(h.gone, without_cr(c.dropped));
  EXPECT_EQ(got.outcome.dropped, c.dropped.size());
  EXPECT_EQ(got.bytes, c.dropped.empty() ? c.before : c.after);
  EXPECT_EQ(got.outcome.changed, got.bytes != c.before);
  EXPECT_FALSE(got.outcome.failed);
}

INSTANTIATE_TEST_SUITE_P(cases, comment_texts, ::testing::ValuesIn(comment_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// With tidy: frames, rules and art next to what goes go with it, the blank
// lines around it close up, and a comment left with only frames goes whole.
// A description keeps what no dropped piece touches.
struct tidy_case {
  const char* label;
  text_kind kind;
  std::string before;
  std::string after;
};

const std::string rule80 = std::string(80, '=');
const std::string text79 = std::string(79, 't');

const tidy_case tidy_cases[] = {
    {"frame_around_a_dropped_line", text_kind::description,
     "Tool\r\n+------+\r\n| Distributed by X |\r\n+------+\r\nmore\r\n", "Tool\r\nmore\r\n"},
    {"frames_go_repeatedly", text_kind::description,
     "Tool\r\n.-=-.\r\n=====\r\nBBS here\r\n-----\r\n*****\r\nmore\r\n", "Tool\r\nmore\r\n"},
    {"a_blank_line_stops_the_frames", text_kind::description,
     "=====\r\n\r\nBBS here\r\n\r\n=====\r\n", "=====\r\n\r\n=====\r\n"},
    {"frame_beside_a_kept_line_stays", text_kind::description, "=====\r\nTool\r\nBBS here\r\n",
     "=====\r\nTool\r\n"},
    {"blank_lines_close_up_to_one", text_kind::description,
     "Tool\r\n\r\n\r\nBBS here\r\n\r\n\r\n\r\nmore\r\n", "Tool\r\n\r\nmore\r\n"},
    {"no_blank_line_where_there_was_none", text_kind::description, "Tool\r\nBBS here\r\nmore\r\n",
     "Tool\r\nmore\r\n"},
    {"none_at_the_start", text_kind::description, "\r\n\r\nBBS here\r\n\r\nTool\r\n", "Tool\r\n"},
    {"none_at_the_end", text_kind::description, "Tool\r\n\r\nBBS here\r\n\r\n  \r\n", "Tool\r\n"},
    {"blank_lines_nothing_touches_stay", text_kind::description,
     "\r\nTool\r\n\r\n\r\nmore\r\nBBS here\r\n", "\r\nTool\r\n\r\n\r\nmore\r\n"},
    {"several_drops_one_blank_line", text_kind::description,
     "Tool\r\n\r\nBBS one\r\n\r\nBBS two\r\n\r\nmore\r\n", "Tool\r\n\r\nmore\r\n"},
    // A rule longer than a piece goes whole; the line end of a line that
    // stays is never taken with the frame after it.
    {"long_rule_goes_whole", text_kind::description,
     "Tool\r\n" + rule80 + "\r\nBBS here\r\nmore\r\n", "Tool\r\nmore\r\n"},
    {"kept_line_keeps_its_line_end", text_kind::description, text79 + "\r\nBBS here\r\nmore\r\n",
     text79 + "\r\nmore\r\n"},
    {"dropped_long_line_takes_its_line_end", text_kind::description,
     "Tool\r\nBBS " + std::string(75, 'b') + "\r\nmore\r\n", "Tool\r\nmore\r\n"},
    {"comment_left_with_frames_goes", text_kind::comment,
     "=====\r\n\r\n  *  \r\nBBS here\r\n\r\n~~~~~\r\n", ""},
    {"description_left_with_frames_keeps_them", text_kind::description,
     "=====\r\n\r\n  *  \r\nBBS here\r\n\r\n~~~~~\r\n", "=====\r\n\r\n~~~~~\r\n"},
    {"comment_of_art_alone_stays", text_kind::comment, "=====\r\n\r\n~~~~~\r\n",
     "=====\r\n\r\n~~~~~\r\n"},
    {"comment_with_a_letter_stays", text_kind::comment, "=====\r\nBBS here\r\n\r\nx\r\n", "x\r\n"},
    {"strip_block_then_tidy", text_kind::comment,
     "Tool 1.0\r\n\r\n.-----.\r\nSysop: Joe\r\n`-----'\r\n\r\n\r\nend\r\n",
     "Tool 1.0\r\n\r\nend\r\n"},
};

class tidy_texts : public ::testing::TestWithParam<tidy_case> {};

TEST_P(tidy_texts, takes_what_the_dropped_pieces_leave) {
  const tidy_case& c = GetParam();
  const run_rules r = rules_of(board_entries, {.tidy = true});
  heard h;
  const cleaned_text got = clean_text(c.before, r.of(c.kind), false, false, &h);
  EXPECT_EQ(got.bytes, c.after);
  EXPECT_EQ(got.outcome.dropped, h.gone.size());
  std::string whole;
  for (const std::string& p : h.stayed) whole += p;
  for (std::string& p : h.gone) whole += p;
  std::string before = c.before;
  std::erase(before, '\r');
  EXPECT_EQ(whole.size(), before.size()) << "every piece is told once";
}

INSTANTIATE_TEST_SUITE_P(cases, tidy_texts, ::testing::ValuesIn(tidy_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// strip-edge-block: a block at a text's start or end that holds a board's
// number beside a board's word goes whole, with tidy's blank lines; the same
// number in the middle of the author's text stays, and so does a keep line
// of the block.
struct edge_case {
  const char* label;
  std::string before;
  std::string after;
};

const edge_case edge_cases[] = {
    {"box_at_the_end",
     "Tool 1.0\r\nSorts files\r\n\r\n+----+\r\n| Anchor BBS |\r\n| 555-123-4567 |\r\n+----+\r\n",
     "Tool 1.0\r\nSorts files\r\n"},
    {"box_at_the_start_then_blanks",
     "\r\nAnchor BBS\r\nNode 1 555-123-4567\r\n\r\n\r\nTool 1.0\r\n", "Tool 1.0\r\n"},
    {"last_block_then_blank_lines", "Tool\r\n\r\nAnchor BBS 555-123-4567\r\n\r\n  \r\n",
     "Tool\r\n"},
    {"support_board_inside_the_text",
     "Tool 1.0\r\n\r\nSupport: my BBS 555-123-4567\r\n\r\nRegistration $5\r\n",
     "Tool 1.0\r\n\r\nSupport: my BBS 555-123-4567\r\n\r\nRegistration $5\r\n"},
    {"number_without_a_board_word", "Tool 1.0\r\n\r\nOrders: 555-123-4567\r\n",
     "Tool 1.0\r\n\r\nOrders: 555-123-4567\r\n"},
    {"a_text_of_one_block_stays", "Door 2.0 for the Anchor BBS 555-123-4567\r\n",
     "Door 2.0 for the Anchor BBS 555-123-4567\r\n"},
    {"two_edge_blocks_both_go",
     "Anchor BBS 555-123-4567\r\n\r\nTool\r\n\r\nNode BBS 555-765-4321\r\n", "Tool\r\n"},
    {"edge_blocks_one_after_another_go_together",
     "Tool\r\n\r\nAnchor BBS 555-123-4567\r\n\r\nNode 2 BBS 555-765-4321\r\n", "Tool\r\n"},
    {"a_text_of_edge_blocks_alone_stays",
     "Anchor BBS 555-123-4567\r\n\r\nNode 2 BBS 555-765-4321\r\n",
     "Anchor BBS 555-123-4567\r\n\r\nNode 2 BBS 555-765-4321\r\n"},
    {"a_keep_line_stays", "Tool\r\n\r\nAnchor BBS 555-123-4567\r\nTradeWars keep me\r\n",
     "Tool\r\n\r\nTradeWars keep me\r\n"},
    {"a_later_block_is_no_edge", "Tool\r\n\r\nAnchor BBS 555-123-4567\r\n\r\nmore\r\n\r\nend\r\n",
     "Tool\r\n\r\nAnchor BBS 555-123-4567\r\n\r\nmore\r\n\r\nend\r\n"},
};

class edge_texts : public ::testing::TestWithParam<edge_case> {};

TEST_P(edge_texts, drop_the_boards_blocks_at_the_edges_only) {
  const edge_case& c = GetParam();
  const run_rules r = rules_of({{word_kind::keep, "keep me"},
                                {word_kind::strip_edge_block,
                                 R"((?s)\bBBS\b.*\d{3}-\d{3}-\d{4}|\d{3}-\d{3}-\d{4}.*\bBBS\b)"}},
                               {.tidy = true});
  heard h;
  const cleaned_text got = clean_text(c.before, r.description, false, false, &h);
  EXPECT_EQ(got.bytes, c.after);
  EXPECT_EQ(got.outcome.dropped, h.gone.size());
  std::string stayed;
  for (const std::string& p : h.stayed) stayed += p;
  std::string after = c.after;
  std::erase(after, '\r');
  EXPECT_EQ(stayed, after) << "the pieces that stay are told in their order";
}

INSTANTIATE_TEST_SUITE_P(cases, edge_texts, ::testing::ValuesIn(edge_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// The filter streams: what it holds back, against the same rules applied
// plainly to the whole text at once, on random texts made of lines of the
// kinds that matter (text, tags, keeps, block marks, frames, blank lines,
// lines longer than a piece).
struct model_piece {
  std::string bytes;
  bool line_start, blank, frame, dropped;
  piece_verdict v;
};

std::vector<model_piece> plain_filter(const std::string& text, const text_rules& rules) {
  std::vector<model_piece> ps;
  bool start = true;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t lf = text.find('\n', at);
    std::size_t end = std::min(lf == std::string::npos ? text.size() : lf + 1, at + str80::max);
    model_piece p;
    p.bytes = text.substr(at, end - at);
    p.line_start = start;
    start = p.bytes.back() == '\n';
    const std::string body = start ? p.bytes.substr(0, p.bytes.size() - 1) : p.bytes;
    p.blank = p.line_start && start && body.find_first_not_of(" \t") == std::string::npos;
    bool alnum = false;
    for (char c : body) alnum = alnum || is_ascii_alnum(static_cast<unsigned char>(c));
    p.frame = !p.blank && !alnum;
    str80 s;
    s.len = p.bytes.size();
    std::copy(p.bytes.begin(), p.bytes.end(), s.bytes);
    p.v = rules.judge(s);
    p.dropped = p.v.tag;
    ps.push_back(p);
    at = end;
  }
  const std::size_t n = ps.size();
  // Blocks: between blank lines; one with a mark goes but for its keeps.
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i;
    bool marked = false;
    for (; j < n && !ps[j].blank; ++j) marked = marked || ps[j].v.block;
    for (std::size_t k = i; k < j; ++k)
      if (marked && !ps[k].v.kept) ps[k].dropped = true;
    i = j == i ? i + 1 : j;
  }
  if (!rules.tidy()) return ps;
  // Frames, until nothing more goes.
  for (bool more = true; more;) {
    more = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!ps[i].frame || ps[i].dropped) continue;
      bool take = i > 0 && ps[i - 1].dropped && !ps[i - 1].blank;
      if (!take && i + 1 < n && ps[i + 1].dropped && !ps[i + 1].blank) {
        for (std::size_t j = i + 1; j-- > 0 && ps[j].frame;) {
          if (ps[j].line_start) {
            take = true;
            break;
          }
        }
      }
      if (take) ps[i].dropped = more = true;
    }
  }
  // Blank lines: in a run of blank and dropped pieces with a drop, one
  // blank line stays, none at the start or the end.
  for (std::size_t i = 0; i < n;) {
    if (!ps[i].blank && !ps[i].dropped) {
      ++i;
      continue;
    }
    std::size_t j = i;
    bool drop = false;
    for (; j < n && (ps[j].blank || ps[j].dropped); ++j) drop = drop || ps[j].dropped;
    bool given = i == 0 || j == n;
    for (std::size_t k = i; drop && k < j; ++k) {
      if (!ps[k].blank) continue;
      if (given) ps[k].dropped = true;
      given = true;
    }
    i = j;
  }
  if (rules.empties_bare_frames()) {
    bool letter = false, drop = false;
    for (const model_piece& p : ps) {
      letter = letter || (!p.dropped && !p.blank && !p.frame);
      drop = drop || p.dropped;
    }
    if (!letter && drop)
      for (model_piece& p : ps) p.dropped = true;
  }
  return ps;
}

TEST(text_filter_agrees, with_the_plain_rules_on_random_texts) {
  const std::string lines[] = {
      "Tool 1.0\n",
      "Distributed by X\n",
      "BBS\n",
      "keep me\n",
      "Sysop: Joe\n",
      "=====\n",
      " .-=. \n",
      "\n",
      "   \n",
      "\t\n",
      rule80 + "\n",
      text79 + "\n",
      "BBS " + std::string(80, '-') + "\n",
      std::string(79, '-') + "BBS\n",
      "x",
  };
  std::mt19937 rng(1224);
  for (const rule_settings settings : {rule_settings{.tidy = true}, rule_settings{}}) {
    const run_rules r = rules_of(board_entries, settings);
    for (int round = 0; round < 20000; ++round) {
      std::string text;
      const std::size_t count = rng() % 14;
      for (std::size_t k = 0; k < count; ++k) text += lines[rng() % std::size(lines)];
      for (const text_rules* rules : {&r.description, &r.comment}) {
        std::string want;
        std::vector<std::string> gone;
        for (const model_piece& p : plain_filter(text, *rules)) {
          if (p.dropped) {
            gone.push_back(p.bytes);
            continue;
          }
          for (char c : p.bytes) want += c == '\n' ? "\r\n" : std::string(1, c);
        }
        heard h;
        const cleaned_text got = clean_text(text, *rules, false, false, &h);
        ASSERT_EQ(got.bytes, want) << ::testing::PrintToString(text);
        ASSERT_EQ(h.gone, gone) << ::testing::PrintToString(text);
      }
    }
  }
}

// Runs longer than the filter holds back go through in parts, each piece
// once and in order: a block of many lines, many blank lines, many frames.
TEST(text_filter, long_runs_stream_in_order) {
  const run_rules r = rules_of(board_entries, {.tidy = true});
  const std::size_t n = 3 * text_filter::hold_limit;
  struct long_case {
    std::string text;
    std::size_t dropped;
  } cases[] = {
      // A block of lines without a blank line whose last line marks it:
      // what was held goes, what was passed on before stays.
      {[&] {
         std::string s;
         for (std::size_t i = 0; i < n; ++i) s += "line\n";
         return s + "Sysop: Joe\n";
       }(),
       n - 2 * text_filter::hold_limit + 1},
      // Blank lines, then a drop, then more blank lines and a line that stays.
      {std::string(n, '\n') + "BBS\n" + std::string(n, '\n') + "Tool\n", 0},
      // Frames, then a drop: the frames held go with it.
      {[&] {
         std::string s = "Tool\n";
         for (std::size_t i = 0; i < n; ++i) s += "==\n";
         return s + "BBS\n";
       }(),
       text_filter::hold_limit + 1},
  };
  for (const long_case& c : cases) {
    heard h;
    const cleaned_text got = clean_text(c.text, r.description, false, false, &h);
    std::size_t pieces = 0;
    for (const auto* side : {&h.stayed, &h.gone}) pieces += side->size();
    EXPECT_EQ(pieces, static_cast<std::size_t>(std::count(c.text.begin(), c.text.end(), '\n')));
    if (c.dropped > 0) {
      EXPECT_EQ(h.gone.size(), c.dropped);
    }
    EXPECT_FALSE(got.outcome.failed);
  }
}

// The longest comment an archive holds, one tag line among 800 others.
TEST(text_filter, longest_comment) {
  const run_rules r = rules_of(board_entries);
  std::string before;
  for (int i = 0; i < 800; ++i) before += "line " + std::to_string(i) + " of the board\r\n";
  before.insert(before.find("line 400 "), "Distributed by IFDC\r\n");
  before += std::string(65535 - before.size(), '=');
  const cleaned_text got = clean_text(before, r.comment, true, true);
  EXPECT_EQ(got.outcome.dropped, 1u);
  std::string want = before;
  want.erase(want.find("Distributed by IFDC\r\n"), 21);
  EXPECT_EQ(got.bytes, want);
}

}  // namespace
