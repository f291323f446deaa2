/*
 * Checks the in-memory text screen: where written bytes land, how the cursor moves, wraps and
 * scrolls, and which attribute each cell gets. Most tests set up a small screen, write to it and
 * compare cells, cursor and bell count. The last one passes an observer to write and checks the
 * steps it is told of, which a terminal could repeat to show the same picture.
 */
#include "platform/text_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::screen_cell;
using platform::text_screen;

namespace {

// The screen's characters, one string per row.
std::vector<std::string> rows_of(const text_screen& s) {
  std::vector<std::string> rows;
  for (int y = 0; y < s.rows(); ++y) {
    std::string row;
    // Blanks are kept, so every string is exactly cols() long and the expected rows must be
    // padded.
    for (int x = 0; x < s.cols(); ++x) row += static_cast<char>(s.at(x, y).ch);
    rows.push_back(row);
  }
  return rows;
}

struct write_case {
  const char* name;
  int x, y;  // the cursor before the write
  const char* text;
  std::vector<std::string> rows;  // 6 by 3; the screen starts as rows of '.'
  int end_x, end_y;
  int bells;
};

void PrintTo(const write_case& c, std::ostream* os) { *os << c.name; }

class screen_write_bytes : public ::testing::TestWithParam<write_case> {};

TEST_P(screen_write_bytes, stores_moves_wraps_and_scrolls_like_the_bios) {
  const write_case& c = GetParam();
  text_screen s(6, 3);
  // Every cell starts with a different letter, so a scroll or a stray write shows up in the
  // comparison.
  const char* start[] = {"abcdef", "ghijkl", "mnopqr"};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x)
      s.set_cell(x, y, screen_cell{static_cast<unsigned char>(start[y][x]), 0x07});
  s.move_to(c.x, c.y);
  s.write(c.text);
  EXPECT_EQ(rows_of(s), c.rows);
  EXPECT_EQ(s.x(), c.end_x);
  EXPECT_EQ(s.y(), c.end_y);
  EXPECT_EQ(s.bells(), c.bells);
}

// The wrap comes as soon as the last column is filled, not at the next character. In
// filling_the_last_column_wraps_at_once, W and X fill columns 4 and 5 and the cursor goes to
// column 0 of row 1; CR leaves it there, LF takes it to row 2, and Y lands there with row 1
// untouched. LF alone keeps the column: on the bottom row X at column 1 leaves the cursor at 2,
// the screen scrolls, and Y goes to column 2 of the blank row.
INSTANTIATE_TEST_SUITE_P(
    bytes, screen_write_bytes,
    ::testing::Values(
        write_case{"characters_at_the_cursor", 1, 1, "XY", {"abcdef", "gXYjkl", "mnopqr"}, 3, 1, 0},
        write_case{"bs_at_column_0_stays", 0, 1, "\b\bX", {"abcdef", "Xhijkl", "mnopqr"}, 1, 1, 0},
        write_case{
            "bs_moves_left_without_erasing", 4, 0, "\b\b", {"abcdef", "ghijkl", "mnopqr"}, 2, 0, 0},
        write_case{"bs_then_character_overwrites",
                   0,
                   0,
                   "XYZ\b\bQ",
                   {"XQZdef", "ghijkl", "mnopqr"},
                   2,
                   0,
                   0},
        write_case{
            "bel_rings_and_moves_nothing", 2, 1, "\a\aX", {"abcdef", "ghXjkl", "mnopqr"}, 3, 1, 2},
        write_case{"tab_and_other_control_codes_are_characters",
                   0,
                   2,
                   "\t\x1b\x0c\x7f",
                   {"abcdef", "ghijkl", "\t\x1b\x0c\x7fqr"},
                   4,
                   2,
                   0},
        write_case{"lf_keeps_the_column", 2, 0, "X\nY", {"abXdef", "ghiYkl", "mnopqr"}, 4, 1, 0},
        write_case{"cr_goes_to_column_0", 3, 2, "X\rY", {"abcdef", "ghijkl", "YnoXqr"}, 1, 2, 0},
        write_case{
            "wraps_past_the_last_column", 4, 0, "WXY", {"abcdWX", "Yhijkl", "mnopqr"}, 1, 1, 0},
        write_case{"filling_the_last_column_wraps_at_once",
                   4,
                   0,
                   "WX\r\nY",
                   {"abcdWX", "ghijkl", "Ynopqr"},
                   1,
                   2,
                   0},
        write_case{
            "lf_on_the_bottom_row_scrolls", 1, 2, "X\nY", {"ghijkl", "mXopqr", "  Y   "}, 3, 2, 0},
        write_case{
            "wrap_on_the_bottom_row_scrolls", 5, 2, "XY", {"ghijkl", "mnopqX", "Y     "}, 1, 2, 0},
        write_case{"cr_lf_pairs_on_the_bottom_row",
                   0,
                   2,
                   "\r\n\r\nZ",
                   {"mnopqr", "      ", "Z     "},
                   1,
                   2,
                   0}),
    [](const ::testing::TestParamInfo<write_case>& info) { return std::string(info.param.name); });

TEST(text_screen, stores_characters_in_the_current_attribute_and_scrolls_in_blanks_of_it) {
  text_screen s(4, 2);
  s.move_to(0, 1);
  s.set_attr(0x1E);
  s.write("ab");
  s.set_colour(0x0A);
  // The cursor is on the bottom row, so this scrolls: the letters move up to row 0 with the
  // attribute they were written in, and the new row takes the current one. That is 0x1A,
  // background 1 from 0x1E with the new foreground 0x0A.
  s.write("\r\n");
  EXPECT_EQ(s.at(0, 0), (screen_cell{'a', 0x1E}));
  EXPECT_EQ(s.at(1, 0), (screen_cell{'b', 0x1E}));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(s.at(x, 1), (screen_cell{' ', 0x1A})) << x;
}

struct colour_case {
  unsigned char attr;
  int colour;
  unsigned char expected;
};

void PrintTo(const colour_case& c, std::ostream* os) {
  *os << "attribute " << int(c.attr) << " colour " << c.colour;
}

class screen_set_colour : public ::testing::TestWithParam<colour_case> {};

TEST_P(screen_set_colour, keeps_the_background_and_takes_foreground_and_blink) {
  text_screen s(1, 1);
  s.set_attr(GetParam().attr);
  s.set_colour(GetParam().colour);
  EXPECT_EQ(s.attr(), GetParam().expected);
}

// The result is bits 4 to 6 of the old attribute with bits 0 to 3 and bit 7 of the colour. For
// 0x1F and 0x8C that is 0x10 + 0x0C + 0x80 = 0x9C. Bits above the low byte drop out: 0x102 on 0x4E
// gives 0x40 + 0x02 = 0x42.
INSTANTIATE_TEST_SUITE_P(rule, screen_set_colour,
                         ::testing::Values(colour_case{0x07, 10, 0x0A}, colour_case{0x1F, 10, 0x1A},
                                           colour_case{0x1F, 2, 0x12}, colour_case{0x1F, 8, 0x18},
                                           // blink comes from the colour alone
                                           colour_case{0x9F, 8, 0x18},
                                           colour_case{0x1F, 0x8C, 0x9C},
                                           // bits 4 to 6 of the colour are ignored
                                           colour_case{0x07, 0x7A, 0x0A},
                                           colour_case{0x4E, 0x102, 0x42}));

TEST(text_screen, start_attribute_is_the_cell_under_the_cursor_without_blink) {
  text_screen s(3, 2);
  s.set_cell(2, 1, screen_cell{'x', 0x9F});
  s.move_to(2, 1);
  s.take_start_attr();
  // 0x9F without bit 7, the blink bit, is 0x1F.
  EXPECT_EQ(s.attr(), 0x1F);
}

TEST(text_screen, reports_each_step_for_a_terminal_to_repeat) {
  // Writes each call down as a word, so one string comparison checks the steps, their order and
  // the attribute of each character.
  struct recorder : platform::screen_steps {
    std::string steps;
    void put(unsigned char ch, unsigned char attr) override {
      steps += std::string(1, static_cast<char>(ch)) + "/" + std::to_string(attr) + " ";
    }
    void back() override { steps += "BS "; }
    void carriage_return() override { steps += "CR "; }
    void line_feed() override { steps += "LF "; }
    void bell() override { steps += "BEL "; }
  } r;
  text_screen s(3, 2);
  s.set_colour(2);
  // BS at column 0 is no step; filling the last column is a CR and an LF.
  s.write("\bab\a\bcd\n", &r);
  // After a and b the cursor is at column 2; BS takes it to 1, c overwrites b, and d fills column
  // 2, which gives the CR and the first LF. The second LF is the written one; it is reported the
  // same way although it scrolls, the cursor being on the bottom row. Attribute 2 also shows that
  // a new screen starts with background 0.
  EXPECT_EQ(r.steps, "a/2 b/2 BEL BS c/2 d/2 CR LF LF ");
}

}  // namespace
