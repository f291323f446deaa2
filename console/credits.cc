/*
 * Writes a fixed table of coloured texts to a screen in table order; credits() does so on the
 * terminal's screen.
 */
#include "console/credits.h"

#include "console/console.h"

namespace {

constexpr int light_green = 10;
constexpr int green = 2;
constexpr int dark_grey = 8;

struct credits_step {
  int colour;
  const char* text;
};

// The texts carry their own line ends, as write_credits adds none. The CR LF that opens the thanks
// leaves a blank row above it.
constexpr credits_step steps[] = {
    {light_green, "\r\nTag scrubber 1.0 by Vex Harrow [KrYo/VRM]\r\n"},
    {green, "This will take out all group tags on file_id.diz's, while \r\n"},
    {dark_grey, "not changing the date.\r\n"},
    {dark_grey,
     "Groups that need something coded: mail me on Iron Lantern or Moth Hollow BBS.\r\n"},
    {green, "\r\nThanks to Orrin Vale for the gift of a compiler!\r\n"},
    {light_green, "Peace, love, dope.\r\nKrYo '95\r\n"},
};

}  // namespace

void write_credits(platform::screen& s) {
  for (const credits_step& step : steps) {
    s.set_colour(step.colour);
    s.write(step.text);
  }
}

void credits() { write_credits(platform::terminal_screen()); }
