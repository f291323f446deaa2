/*
 * Plays text into a grid of character cells held in memory, one byte at a time, and tells an
 * optional observer of each step. A byte first acts on the cursor, a cell or the bell count; the
 * shared wrap and scroll checks then bring the cursor back inside the grid. The next byte relies
 * on that, as it indexes its cell unchecked.
 */
#include "platform/text_screen.h"

#include <algorithm>

namespace platform {

namespace {

constexpr unsigned char bel = 0x07;
constexpr unsigned char bs = 0x08;
constexpr unsigned char lf = 0x0A;
constexpr unsigned char cr = 0x0D;

// Reports nothing, for a write that nobody watches.
class no_steps : public screen_steps {
 public:
  void put(unsigned char, unsigned char) override {}
  void back() override {}
  void carriage_return() override {}
  void line_feed() override {}
  void bell() override {}
};

}  // namespace

text_screen::text_screen(int cols, int rows)
    : cols_(std::max(cols, 1)),
      rows_(std::max(rows, 1)),
      cells_(static_cast<size_t>(cols_) * static_cast<size_t>(rows_)) {}

void text_screen::move_to(int x, int y) {
  x_ = std::clamp(x, 0, cols_ - 1);
  y_ = std::clamp(y, 0, rows_ - 1);
}

// Bits 4 to 6, the background, stay; the rest comes from colour: 17h with colour 8Ch gives 9Ch.
void text_screen::set_colour(int colour) {
  attr_ = static_cast<unsigned char>((attr_ & 0x70) | (colour & 0x8F));
}

void text_screen::scroll_up() {
  std::move(cells_.begin() + cols_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - cols_, cells_.end(), screen_cell{' ', attr_});
}

void text_screen::write(const char* text, screen_steps* steps) {
  no_steps none;
  screen_steps& report = steps ? *steps : none;
  for (const char* p = text; *p; ++p) {
    const auto b = static_cast<unsigned char>(*p);
    switch (b) {
      case bel:
        ++bells_;
        report.bell();
        break;
      case bs:
        if (x_ > 0) {
          --x_;
          report.back();
        }
        break;
      case lf:
        ++y_;
        report.line_feed();
        break;
      case cr:
        x_ = 0;
        report.carriage_return();
        break;
      default:
        cells_[index(x_, y_)] = screen_cell{b, attr_};
        ++x_;
        report.put(b, attr_);
        break;
    }
    if (x_ >= cols_) {
      x_ = 0;
      ++y_;
      report.carriage_return();
      report.line_feed();
    }
    // A byte takes the cursor down one row at most, so one scroll is enough. It is not reported,
    // as line_feed already implies it.
    if (y_ >= rows_) {
      scroll_up();
      y_ = rows_ - 1;
    }
  }
}

}  // namespace platform
