#pragma once

#include <string>

#include "platform/text_screen.h"

namespace platform {

// The text screen drawn on a terminal with ANSI control sequences, so that
// the terminal shows the same cells and cursor as a text_screen given the
// same calls. Every write works from where the terminal's cursor stands and
// moves it by relative steps only: CR, BS, index (down one row, scrolling on
// the bottom row), and a CR and an index at once when a character fills the
// last column, where a terminal would otherwise wait to wrap.
//
// - The size is the terminal's, 80 by 25 where it cannot be read.
// - The cursor is asked of the terminal (a cursor position report); where the
//   terminal does not answer it is taken to be where the last write left it,
//   at first column 0 of the bottom row.
// - The start-up attribute is the terminal's own colours. A set_colour
//   changes only the foreground and blink, so the terminal's background shows
//   through, and after every write the foreground goes back to the terminal's
//   default, so what the shell prints next is not coloured.
// - Control codes and the upper half show as their code page 437 glyphs,
//   when the terminal takes UTF-8.
// - Nothing shows, and nothing fails, when the terminal cannot be opened.
class tty_screen : public screen, private screen_steps {
 public:
  // The terminal is opened by path at every write; utf8 says whether it
  // shows UTF-8.
  tty_screen(std::string path, bool utf8);

  void set_colour(int colour) override;
  void write(const char* text) override;

 private:
  struct position {
    int x;
    int y;
  };
  bool ask_cursor(int fd, position& at);
  void fit(int cols, int rows);

  void put(unsigned char ch, unsigned char attr) override;
  void back() override;
  void carriage_return() override;
  void line_feed() override;
  void bell() override;

  std::string path_;
  bool utf8_;
  // The screen as far as it can be known: its size, the cursor and the
  // current attribute; its cells are not the terminal's.
  text_screen shadow_{80, 25};
  bool placed_ = false;
  bool colour_set_ = false;
  bool answers_ = true;
  // What the terminal is drawing in: -1 its default foreground, else a PC
  // colour.
  int fg_ = -1;
  bool blink_ = false;
  std::string out_;
};

// Whether the locale's character set, as LC_ALL, LC_CTYPE or LANG name it,
// is UTF-8.
bool locale_is_utf8();

}  // namespace platform
