#pragma once

// How a target reports a broken property: one line on the fuzzer's standard
// error, then abort(), which libFuzzer records as a crash with its input.

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>

namespace fuzz {

inline int fault_fd = STDERR_FILENO;

// Keeps a second descriptor on standard error for the reports, so that they
// still appear when -close_fd_mask=2 silences the code under test. Called
// from LLVMFuzzerInitialize, which runs before libFuzzer closes anything.
inline void keep_fault_channel() {
  int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd >= 0) fault_fd = fd;
}

[[noreturn]] inline void fault(const char* target, const char* what) {
  ::dprintf(fault_fd, "%s: %s\n", target, what);
  std::abort();
}

}  // namespace fuzz
