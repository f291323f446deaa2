#pragma once

#include <string_view>

// One line on standard error, "dizscrub: " and what. A closed pipe there
// loses the line but not the run.
void print_error(std::string_view what);

// Text on standard error as it is, such as lines another program wrote;
// a closed pipe loses it, as above.
void write_error_text(std::string_view text);
