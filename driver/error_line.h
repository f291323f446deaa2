#pragma once

#include <string_view>

// One line on standard error, "dizscrub: " and what. A closed pipe there
// loses the line but not the run.
void print_error(std::string_view what);
