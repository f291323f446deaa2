#pragma once

#include <vector>

#include "platform/screen.h"

namespace platform {

// One character cell of the text screen.
struct screen_cell {
  unsigned char ch = ' ';
  unsigned char attr = 0x07;
  friend bool operator==(const screen_cell&, const screen_cell&) = default;
};

// What a write does besides storing cells, in the order it happens. A
// terminal that repeats these steps from the same cursor shows the same
// cells and cursor as the text_screen that reports them.
class screen_steps {
 public:
  virtual ~screen_steps() = default;
  // ch is stored at the cursor in attr; the cursor moves one column right.
  virtual void put(unsigned char ch, unsigned char attr) = 0;
  // One column left; never reported at column 0.
  virtual void back() = 0;
  virtual void carriage_return() = 0;
  // One row down in the same column; on the bottom row the screen scrolls.
  virtual void line_feed() = 0;
  virtual void bell() = 0;
};

// The text screen held in memory: cols by rows cells, row 0 at the top, a
// cursor and a current attribute. It starts blank in 07h with the cursor at
// the top left.
class text_screen : public screen {
 public:
  text_screen(int cols, int rows);

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  const screen_cell& at(int x, int y) const { return cells_[index(x, y)]; }
  void set_cell(int x, int y, screen_cell cell) { cells_[index(x, y)] = cell; }

  int x() const { return x_; }
  int y() const { return y_; }
  // Places the cursor, held inside the screen.
  void move_to(int x, int y);

  unsigned char attr() const { return attr_; }
  void set_attr(unsigned char attr) { attr_ = attr; }
  // The attribute a program starts with: that of the cell under the cursor,
  // without blink.
  void take_start_attr() { attr_ = at(x_, y_).attr & 0x7F; }

  // How often a written BEL has rung.
  int bells() const { return bells_; }

  void set_colour(int colour) override;
  void write(const char* text) override { write(text, nullptr); }
  // Writes text and reports each step to steps, when given.
  void write(const char* text, screen_steps* steps);

 private:
  int index(int x, int y) const { return y * cols_ + x; }
  void scroll_up();

  int cols_;
  int rows_;
  std::vector<screen_cell> cells_;
  int x_ = 0;
  int y_ = 0;
  unsigned char attr_ = 0x07;
  int bells_ = 0;
};

}  // namespace platform
