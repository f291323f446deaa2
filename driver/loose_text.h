#pragma once

#include <string>

#include "clean/text_rules.h"
#include "driver/pass.h"
#include "platform/search.h"

// One loose description, a text file of its own rather than an archive's
// member: read, judged piece by piece by the rules for descriptions, as an
// archive's description is, and, when its bytes change, replaced in place
// (platform/file_rewrite.h), keeping its date and time, owner, group and
// mode. No archiver runs. A file that cannot be taken, read or replaced, or
// that looks like an archive before or after it is cleaned, is left as it
// was, with one line on standard error ("dizscrub: PATH: WHY; left as it
// was"). The ending hears of each piece and then of the outcome, as of an
// archive's description.
// The file is the one the search found, in the directory the search holds;
// a file put in its place since is left alone.
void clean_loose_text(const run_rules& rules, const platform::ffblk& found, pass_ending& ending);
