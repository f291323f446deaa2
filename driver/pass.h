#pragma once

#include <span>
#include <string>
#include <string_view>

#include "clean/rewrite.h"

// One line on standard error: "dizscrub: ARCHIVE: WHAT is left as it was:
// WHY", the archive's path escaped as everything printed from an archive.
void say_left_as_it_was(const std::string& archive, std::string_view what, std::string_view why);

// Runs the extractor with the arguments; true when it succeeded and left a
// regular file under the name that was not there before it ran.
bool extract_to(std::span<const std::string_view> args, const char* name);

// Runs the extractor on the archive; true when it succeeded and left a
// regular file as the description that was not there before it ran.
bool take_out_diz(const std::string& archive);

// Cleans one archive: takes its description out, rewrites it without its
// tags, waits for a key, restores the description's stamp and puts it back.
// The description goes back only when it came out of this archive and the
// rewrite succeeded; otherwise the archive is left as it was. When the frame
// says so, the archive's comment is cleaned in the same pass and goes back
// in the same adder run (driver/comment_pass.h). The key wait comes once in
// every case.
void clean_archive(rewrite_frame& f, const std::string& archive);
