#pragma once

// How the archivers fail: with one line on standard error, which a failure
// carries from wherever it was found up to the program's command line.

#include <stdexcept>
#include <string>

namespace archiver {

// A failure reported as one line on standard error.
class failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws a failure with the message and the text of errno.
[[noreturn]] void fail_errno(const std::string& message);

}  // namespace archiver
