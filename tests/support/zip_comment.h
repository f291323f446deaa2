#pragma once

// Archive comments as python's zipfile sets and reads them: a producer of
// its own, which owes nothing to the archivers.

#include <string>

#include "tests/support/files.h"
#include "tests/support/shell.h"

namespace test_support {

// Gives the archive the comment, byte for byte; python writes the central
// directory and the end records anew. True when it succeeded.
inline bool set_comment_with_python(const std::string& archive, const std::string& comment) {
  temp_dir t;
  write_file(t / "comment", comment);
  return run_shell(
             "python3 -c 'import sys, zipfile\n"
             "z = zipfile.ZipFile(sys.argv[1], \"a\"); "
             "z.comment = open(sys.argv[2], \"rb\").read(); z.close()' " +
             shell_quote(archive) + " " + shell_quote(t / "comment")) == 0;
}

}  // namespace test_support
