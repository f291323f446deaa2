// A dizscrub whose own path the kernel cannot give (/proc/self/exe fails for a
// path longer than a page) and no drive setting: the drive root is unknown.
// It must not fall back on a folder relative to the file area, where anyone
// who can write the area could plant programs run as archivers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/shell.h"

using test_support::read_file;
using test_support::run_shell;
using test_support::shell_quote;
using test_support::temp_dir;

namespace {

TEST(drive_root, unknown_root_runs_no_archiver) {
  temp_dir root;
  const std::string log = root / "archivers.log", status = root / "status", err = root / "err";
  // 22 folders of 200 characters; one level above the file area (the
  // current directory, which also holds the program) stand archivers that
  // a drive root of "." would find.
  const std::string script = "set -e\ncd " + shell_quote(root.path()) +
                             "\n"
                             "seg=$(printf '%0200d' 0)\n"
                             "for i in $(seq 22); do mkdir \"$seg\"; cd \"$seg\"; done\n"
                             "mkdir -p libexec/dizscrub/dos\n"
                             "for p in pkunzip pkzip; do\n"
                             "  printf '#!/bin/sh\\necho \"$0 $*\" >> %s\\n' " +
                             shell_quote(shell_quote(log)) +
                             " > libexec/dizscrub/dos/$p.exe\n"
                             "  chmod +x libexec/dizscrub/dos/$p.exe\n"
                             "done\n"
                             "mkdir \"$seg\"; cd \"$seg\"\n"
                             "cp " +
                             shell_quote(DIZSCRUB_BIN) +
                             " ./dizscrub\n"
                             "cp \"$(command -v readlink)\" ./readlink\n"
                             "printf 'Line\\nCourier\\n' > A.ZIP\n"
                             "if ./readlink /proc/self/exe >/dev/null 2>&1; then echo readable > " +
                             shell_quote(status) +
                             "; exit 0; fi\n"
                             "set +e\n"
                             "env -u DIZSCRUB_DRIVE ./dizscrub '*.ZIP' </dev/null >/dev/null 2>" +
                             shell_quote(err) + "\necho $? > " + shell_quote(status) + "\n";
  int rc = run_shell("bash -c " + shell_quote(script));
  // The tree is too deep for the temporary directory's own removal.
  run_shell("rm -rf " + shell_quote(root / std::string(200, '0')));
  ASSERT_EQ(rc, 0);
  if (read_file(status) == "readable\n") GTEST_SKIP() << "this kernel gives such long paths";
  EXPECT_EQ(read_file(status), "1\n");
  // The sanitizers' runtime, which reads the path too, adds a warning line
  // of its own in the sanitizer build.
  std::string said, line;
  std::istringstream lines(read_file(err));
  while (std::getline(lines, line))
    if (line.rfind("==", 0) != 0) said += line + "\n";
  EXPECT_EQ(
      said,
      "dizscrub: the drive root is unknown: DIZSCRUB_DRIVE is not set and the program's own path "
      "cannot be read; nothing cleaned\n");
  EXPECT_EQ(read_file(log), "") << "an archiver ran from beside the file area";
}

}  // namespace
