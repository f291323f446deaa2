#pragma once

#include <string>

#include "driver/word_file.h"

// The entries in effect, as the lines of a word file, under a comment that
// says where they came from: the file, or "built in". A sysop can start a
// file of their own from it.
std::string tags_listing(const run_words& words);

// `dizscrub --tags`: prints the listing on standard output; 0, or 1 when it
// could not be written.
int print_tags(const run_words& words);
