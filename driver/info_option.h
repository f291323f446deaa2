#pragma once

#include <optional>

// The command lines `dizscrub --help` and `dizscrub --version`, each option only
// as the sole argument: prints a short usage or the version on standard
// output and gives the exit status (0, or 1 when the text could not be
// written). Nothing for every other command line, whose first argument stays
// the file specification.
std::optional<int> info_option(int argc, char** argv);
