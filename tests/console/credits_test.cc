#include "console/credits.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text_screen.h"

using platform::screen_cell;
using platform::text_screen;

namespace {

constexpr int cols = 80;
constexpr int rows = 25;

// A screen whose every cell holds a '~' in 07h, a character the credits do
// not use, so that any cell they store into, or clear, shows.
text_screen dotted_screen() {
  text_screen s(cols, rows);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) s.set_cell(x, y, screen_cell{'~', 0x07});
  return s;
}

// The characters of row y up to the first '~' of the background.
std::string text_of_row(const text_screen& s, int y) {
  std::string t;
  for (int x = 0; x < s.cols() && s.at(x, y).ch != '~'; ++x) t += static_cast<char>(s.at(x, y).ch);
  return t;
}

// The first n characters of row y.
std::string row_start(const text_screen& s, int y, size_t n) {
  std::string t;
  for (int x = 0; x < static_cast<int>(n); ++x) t += static_cast<char>(s.at(x, y).ch);
  return t;
}

bool row_untouched(const text_screen& s, int y) {
  for (int x = 0; x < s.cols(); ++x)
    if (s.at(x, y) != screen_cell{'~', 0x07}) return false;
  return true;
}

struct credits_row {
  int offset;        // from the row the cursor stood on
  const char* text;  // nullptr: the wording is free, only its length is bound
  size_t max_length;
  unsigned char attr;
};

// What the credits leave below the start row r, on a black background.
const credits_row credits_rows[] = {
    {1, "Tag scrubber 1.0 by Vex Harrow [KrYo/VRM]", 0, 0x0A},
    {2, "This will take out all group tags on file_id.diz's, while ", 0, 0x02},
    {3, "not changing the date.", 0, 0x08},
    {4, nullptr, 78, 0x08},
    {6, nullptr, 60, 0x02},
    {7, "Peace, love, dope.", 0, 0x0A},
    {8, "KrYo '95", 0, 0x0A},
};

class console_credits_from_row : public ::testing::TestWithParam<int> {};

TEST_P(console_credits_from_row, keep_their_layout_and_touch_nothing_else) {
  const int r = GetParam();
  text_screen s = dotted_screen();
  s.move_to(17, r);  // the first CR LF takes the cursor to column 0 of the next row
  write_credits(s);

  for (int y = 0; y < rows; ++y) {
    if (y <= r || y == r + 5 || y > r + 8) {
      EXPECT_TRUE(row_untouched(s, y)) << "row " << y;
    }
  }
  for (const credits_row& row : credits_rows) {
    const int y = r + row.offset;
    const std::string text = text_of_row(s, y);
    if (row.text) {
      EXPECT_EQ(text, row.text) << "row " << y;
    } else {
      EXPECT_FALSE(text.empty()) << "row " << y;
      EXPECT_LE(text.size(), row.max_length) << "row " << y << ": " << text;
    }
    for (int x = 0; x < cols; ++x) {
      if (x < static_cast<int>(text.size())) {
        ASSERT_EQ(s.at(x, y).attr, row.attr) << "row " << y << " column " << x;
      } else {
        ASSERT_EQ(s.at(x, y), (screen_cell{'~', 0x07})) << "row " << y << " column " << x;
      }
    }
  }
  EXPECT_EQ(s.x(), 0);
  EXPECT_EQ(s.y(), r + 9);
  EXPECT_EQ(s.bells(), 0);
}

// From the top row, from the middle, and from the lowest row that still
// leaves room for all of them.
INSTANTIATE_TEST_SUITE_P(rows, console_credits_from_row, ::testing::Values(0, 7, rows - 10));

TEST(console_credits, that_reach_the_bottom_row_scroll_the_screen_and_keep_their_layout) {
  const int r = rows - 3;
  const int scrolled = r + 9 - (rows - 1);
  text_screen s = dotted_screen();
  for (int y = 0; y < rows; ++y)
    s.set_cell(0, y, screen_cell{static_cast<unsigned char>('A' + y), 0x07});
  s.move_to(0, r);
  write_credits(s);

  // Everything above moved up by as many rows as line feeds fell on the
  // bottom row.
  for (int y = 0; y < r - scrolled; ++y)
    EXPECT_EQ(s.at(0, y).ch, 'A' + y + scrolled) << "row " << y;
  for (const credits_row& row : credits_rows) {
    const int y = r - scrolled + row.offset;
    if (row.text) {
      EXPECT_EQ(row_start(s, y, std::string(row.text).size()), row.text) << "row " << y;
    }
    EXPECT_EQ(s.at(0, y).attr, row.attr) << "row " << y;
  }
  EXPECT_EQ(s.x(), 0);
  EXPECT_EQ(s.y(), rows - 1);
  // The row scrolled in last is blank in the attribute of that moment.
  for (int x = 0; x < cols; ++x) ASSERT_EQ(s.at(x, rows - 1), (screen_cell{' ', 0x0A})) << x;
  // The row between the invitation and the thanks scrolled in with the line
  // feed that ended the invitation, in dark grey.
  EXPECT_EQ(s.at(0, r - scrolled + 5), (screen_cell{' ', 0x08}));
}

struct start_case {
  const char* name;
  unsigned char start_cell;  // the attribute under the cursor at start-up
  unsigned char light_green, green, dark_grey;
};

void PrintTo(const start_case& c, std::ostream* os) { *os << c.name; }

class console_credits_on_start_attribute : public ::testing::TestWithParam<start_case> {};

TEST_P(console_credits_on_start_attribute, keep_the_background_and_never_blink) {
  const start_case& c = GetParam();
  text_screen s(cols, rows);
  s.set_cell(0, 3, screen_cell{' ', c.start_cell});
  s.move_to(0, 3);
  s.take_start_attr();
  write_credits(s);

  EXPECT_EQ(s.at(0, 4).attr, c.light_green);   // Tag scrubber
  EXPECT_EQ(s.at(0, 5).attr, c.green);         // This will take out
  EXPECT_EQ(s.at(0, 6).attr, c.dark_grey);     // not changing the date
  EXPECT_EQ(s.at(0, 9).attr, c.green);         // thanks
  EXPECT_EQ(s.at(0, 11).attr, c.light_green);  // KrYo
}

INSTANTIATE_TEST_SUITE_P(
    attributes, console_credits_on_start_attribute,
    ::testing::Values(start_case{"grey_on_black", 0x07, 0x0A, 0x02, 0x08},
                      start_case{"white_on_blue", 0x1F, 0x1A, 0x12, 0x18},
                      start_case{"blinking_white_on_blue", 0x9F, 0x1A, 0x12, 0x18},
                      start_case{"blinking_red_on_grey", 0xF4, 0x7A, 0x72, 0x78}),
    [](const ::testing::TestParamInfo<start_case>& info) { return std::string(info.param.name); });

}  // namespace
