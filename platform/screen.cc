/*
 * Keeps the process's one text screen, built on first use, and passes the free functions to it.
 */
#include "platform/screen.h"

#include "platform/tty_screen.h"

namespace platform {

screen& terminal_screen() {
  static tty_screen tty("/dev/tty", locale_is_utf8());
  return tty;
}

void set_colour(int colour) { terminal_screen().set_colour(colour); }

void screen_write(const char* text) { terminal_screen().write(text); }

}  // namespace platform
