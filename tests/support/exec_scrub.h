#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace test_support {

// In a child about to become the built dizscrub: sets DIZSCRUB_DRIVE to the drive
// root (unsets it when that is empty) and runs dizscrub with the arguments. A
// child that cannot run it ends with status 127. No word file of the
// tester's own is read: unless the test set XDG_CONFIG_HOME, it points at a
// folder that does not exist (DIZSCRUB_TAGS and HOME stay as the test left
// them; /etc/dizscrub/tags is still looked for).
[[noreturn]] inline void exec_scrub(const std::string& drive,
                                    const std::vector<std::string>& args) {
  if (drive.empty())
    unsetenv("DIZSCRUB_DRIVE");
  else
    setenv("DIZSCRUB_DRIVE", drive.c_str(), 1);
  if (!getenv("XDG_CONFIG_HOME")) setenv("XDG_CONFIG_HOME", "/nonexistent/dizscrub-tests", 1);
  std::vector<char*> argv;
  std::string bin = DIZSCRUB_BIN;
  argv.push_back(bin.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(bin.c_str(), argv.data());
  _exit(127);
}

}  // namespace test_support
