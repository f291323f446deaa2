#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>

namespace platform {

// Owns one file descriptor and closes it when it goes out of scope.
class unique_fd {
 public:
  unique_fd() = default;
  explicit unique_fd(int fd) : fd_(fd) {}
  unique_fd(unique_fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  unique_fd& operator=(unique_fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  ~unique_fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Closes the descriptor now and says whether the close succeeded: a close
  // can be the first place a delayed write error shows.
  bool close() {
    if (fd_ < 0) return true;
    return ::close(std::exchange(fd_, -1)) == 0;
  }
  void reset() { close(); }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Writes all of data, going on after interruptions; false when the file
// took less than all of it.
inline bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// One read, going on after interruptions: the bytes read, 0 at the end of
// the file, or -1 on an error (errno set).
inline ssize_t read_some(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// How a whole read of a file ended.
enum class read_end { whole, failed, too_long };

// Reads the rest of the file into text (which it empties first), up to
// `limit` bytes: one byte more than that tells a file that is too long.
inline read_end read_all(int fd, std::string& text,
                         std::size_t limit = std::numeric_limits<std::size_t>::max()) {
  text.clear();
  char block[16384];
  for (;;) {
    const ssize_t n = read_some(fd, block, sizeof block);
    if (n < 0) return read_end::failed;
    if (n == 0) return read_end::whole;
    text.append(block, static_cast<std::size_t>(n));
    if (text.size() > limit) return read_end::too_long;
  }
}

}  // namespace platform
