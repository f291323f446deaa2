#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The first and the last bytes of a file, and its size; head and tail
// overlap when the file is shorter than both together.
struct file_ends {
  std::string head;
  std::string tail;
  std::uint64_t size = 0;
};

// Reads up to head_max bytes from the start and tail_max from the end of a
// regular file. Nothing when the path is not a regular file (a symbolic
// link is not followed, a FIFO or device not waited on) or cannot be read.
std::optional<file_ends> read_file_ends(const char* path, std::size_t head_max,
                                        std::size_t tail_max);

// The same from a file already open for reading.
std::optional<file_ends> read_file_ends(int fd, std::size_t head_max, std::size_t tail_max);

}  // namespace platform
