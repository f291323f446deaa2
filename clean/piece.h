#pragma once

#include <cstddef>
#include <string_view>

// One piece of a description: what one read of a text file yields, the bytes
// up to and including the next line feed, at most 79 of them. It is held with
// its length, so a NUL byte inside a line is carried like any other byte; the
// buffer keeps a NUL after the last byte as well.
struct str80 {
  static constexpr std::size_t max = 79;
  char bytes[max + 1] = {};
  std::size_t len = 0;

  std::string_view view() const { return {bytes, len}; }
};
