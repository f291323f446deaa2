#pragma once

#include <string>
#include <vector>

namespace e2e {

struct run_result {
  int status = -1;     // exit status, or 128 + signal
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs the built dizscrub in dir with the arguments, the drive root (empty:
// DIZSCRUB_DRIVE unset) and the bytes of keys on standard input (a pipe that
// closes after them), without a controlling terminal.
run_result run_scrub(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& drive, const std::string& keys = "");

}  // namespace e2e
