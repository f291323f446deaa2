#pragma once

#include "platform/screen.h"

// Writes the credits onto s: six rows of text in light green, green and dark
// grey, each a set_colour and a write, starting one row below the cursor and
// leaving the cursor at column 0 of the row below the last.
void write_credits(platform::screen& s);
