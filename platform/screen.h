#pragma once

namespace platform {

// The PC text screen that the credits are written onto: a current text
// attribute (bits 0-3 foreground, 4-6 background, 7 blink) and a cursor at
// which text is stored, byte by byte, as the video BIOS would.
class screen {
 public:
  virtual ~screen() = default;

  // The current attribute keeps its background; foreground and blink come
  // from colour (bits 0-3 and bit 7); its other bits are ignored.
  virtual void set_colour(int colour) = 0;

  // Writes a NUL-terminated byte string at the cursor: BEL rings, BS moves
  // left unless at column 0, LF moves down, CR goes to column 0, every other
  // byte is a character stored in the current attribute. Past the last
  // column the cursor wraps to the next row; past the bottom row the screen
  // scrolls up one row.
  virtual void write(const char* text) = 0;
};

// The process's text screen: the controlling terminal. Without one, what is
// written shows nowhere.
screen& terminal_screen();

// set_colour and write on terminal_screen().
void set_colour(int colour);
void screen_write(const char* text);

}  // namespace platform
