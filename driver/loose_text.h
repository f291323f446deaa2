#pragma once

#include <string>

#include "clean/text_rules.h"
#include "driver/pass.h"
#include "platform/fd.h"
#include "platform/search.h"

// The loose descriptions of a run, text files of their own rather than
// archives' members, in the one directory the search reads. Each is read,
// judged piece by piece by the rules for descriptions, as an archive's
// description is, and, when its bytes change, replaced in place
// (platform/file_rewrite.h), keeping its date and time, owner, group and
// mode. No archiver runs. A file that cannot be taken, read or replaced, or
// that looks like an archive before or after it is cleaned, is left as it
// was, with one line on standard error ("dizscrub: PATH: WHY; left as it
// was"). The ending hears of each piece and then of the outcome, as of an
// archive's description.
class loose_texts {
 public:
  loose_texts(const run_rules& rules, pass_ending& ending) : rules_(rules), ending_(ending) {}

  // The file the search found, in the directory the search holds; a file
  // put in its place since is left alone.
  void clean(const platform::ffblk& found);

  // Flushes the directory once after the last replacement, so that every
  // one of them lasts; false, said on standard error, when it cannot.
  bool flush();

 private:
  const run_rules& rules_;
  pass_ending& ending_;
  platform::unique_fd replaced_in_;
  std::string dir_;
};
