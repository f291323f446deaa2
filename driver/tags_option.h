#pragma once

#include <string>

#include "driver/printer.h"
#include "driver/word_file.h"

// The rules in effect, as a word file, under a comment that says where
// they came from: the file, or "built in". Its settings come first, then
// the entries of every kind of text, then those under [descriptions] and
// under [comments]. Read as a word file it gives the same rules again, so
// a sysop can start a file of their own from it.
std::string tags_listing(const run_words& words, const printer& print);

// `dizscrub --tags`: prints the listing on standard output; 0, or 1 when it
// could not be written.
int print_tags(const run_words& words, const printer& print);
