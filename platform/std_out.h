#pragma once

#include <stddef.h>

namespace platform {

// Standard output as an MS-DOS program sees it: text mode, so every line feed
// goes out as CR LF and no other byte changes. On a character device (a
// terminal, /dev/null) each print is written at once; to a file or a pipe it
// goes through a 512-byte buffer that is written out when it fills and when
// the program ends.
class text_out {
 public:
  static constexpr size_t buffer_size = 512;

  text_out(int fd, bool buffered) : fd_(fd), buffered_(buffered) {}
  text_out(const text_out&) = delete;
  text_out& operator=(const text_out&) = delete;

  void print(const char* text);
  void flush();

 private:
  void put(char c);

  int fd_;
  bool buffered_;
  size_t used_ = 0;
  char buffer_[buffer_size];
};

// Prints a NUL-terminated text on standard output (handle 1) as above.
void print_stdout(const char* text);

// Writes out what standard output still holds in its buffer. Called as the
// program ends; it is also done at exit for whatever was left.
void flush_stdout();

}  // namespace platform
