#pragma once

// How the archivers fail: with one line on standard error, which a failure
// carries from wherever it was found up to the program's command line.

#include <stdexcept>
#include <string>

#include "protocol/archivers.h"

namespace archiver {

// A failure reported as one line on standard error.
class failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // The exit status that goes with it.
  virtual int status() const { return 1; }
};

// The archive was read and holds no member of the name asked for. Its own
// exit status, 3, tells an archive without a description from one that
// could not be read or was refused.
class no_member : public failure {
 public:
  using failure::failure;
  int status() const override { return protocol::status_no_such_member; }
};

// Throws a failure with the message and the text of errno.
[[noreturn]] void fail_errno(const std::string& message);

}  // namespace archiver
