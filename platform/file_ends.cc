/*
 * Reads both ends of a regular file with pread, which leaves the descriptor's own position alone.
 * The path form opens the file and hands it to the descriptor form, where the type is checked on
 * the open file, so what is checked is what is read.
 */
#include "platform/file_ends.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fd.h"

namespace platform {
namespace {

// Reads len bytes at offset, or fewer where the file ends; false on an error.
bool read_at(int fd, std::uint64_t offset, std::size_t len, std::string& out) {
  out.resize(len);
  std::size_t got = 0;
  while (got < len) {
    ssize_t n = ::pread(fd, out.data() + got, len - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // The file ended early; the string is cut to what was read, and this is no error.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return true;
}

}  // namespace

std::optional<file_ends> read_file_ends(const char* path, std::size_t head_max,
                                        std::size_t tail_max) {
  unique_fd fd(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::nullopt;
  return read_file_ends(fd.get(), head_max, tail_max);
}

std::optional<file_ends> read_file_ends(int fd, std::size_t head_max, std::size_t tail_max) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  file_ends ends;
  ends.size = static_cast<std::uint64_t>(st.st_size);
  // Held to the size so that the offset below cannot wrap: with 10 bytes and a tail_max of 32, the
  // tail is all 10 from offset 0.
  const std::size_t tail_len =
      static_cast<std::size_t>(std::min<std::uint64_t>(tail_max, ends.size));
  if (!read_at(fd, 0, head_max, ends.head) ||
      !read_at(fd, ends.size - tail_len, tail_len, ends.tail))
    return std::nullopt;
  return ends;
}

}  // namespace platform
