#include "platform/std_out.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/fd.h"
#include "platform/signal_hold.h"

namespace platform {

namespace {

// Writes all of data, or as much as the file takes: a full disk or a closed
// pipe loses the rest in silence, and neither SIGPIPE nor SIGXFSZ ends the
// program over it.
void write_quietly(int fd, const char* data, size_t size) {
  signal_hold hold{SIGPIPE, SIGXFSZ};
  write_all(fd, data, size);
  hold.discard(SIGPIPE);
  hold.discard(SIGXFSZ);
}

bool is_char_device(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

pid_t stdout_owner = 0;

text_out& stdout_stream() {
  static text_out out(STDOUT_FILENO, !is_char_device(STDOUT_FILENO));
  static const bool at_exit = [] {
    stdout_owner = ::getpid();
    // A child that ends before it executes its program must not write the
    // parent's buffered bytes a second time.
    ::atexit([] {
      if (::getpid() == stdout_owner) stdout_stream().flush();
    });
    return true;
  }();
  (void)at_exit;
  return out;
}

}  // namespace

void text_out::put(char c) {
  buffer_[used_++] = c;
  if (used_ == buffer_size) flush();
}

void text_out::print(const char* text) {
  if (buffered_) {
    for (const char* p = text; *p; ++p) {
      if (*p == '\n') put('\r');
      put(*p);
    }
    return;
  }
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') out += '\r';
    out += *p;
  }
  write_quietly(fd_, out.data(), out.size());
}

void text_out::flush() {
  if (used_ == 0) return;
  write_quietly(fd_, buffer_, used_);
  used_ = 0;
}

void print_stdout(const char* text) { stdout_stream().print(text); }

void flush_stdout() { stdout_stream().flush(); }

}  // namespace platform
