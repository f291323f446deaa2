#pragma once

// The new archive as the adder writes it: front to back through a buffer,
// with the stretches carried over from the old archive copied inside the
// kernel, holes kept as holes. The extractor writes its member list through
// it too.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zip {

class archive_writer {
 public:
  // `buffer`: how many bytes are gathered before they are written.
  explicit archive_writer(int fd, std::size_t buffer = 1024 * 1024);
  // The position of the next byte.
  std::uint64_t pos() const { return pos_ + buf_.size(); }
  void put(const unsigned char* data, std::size_t len);
  void put(const std::vector<unsigned char>& v) { put(v.data(), v.size()); }
  // Copies `len` bytes of `in` from `from`.
  void copy(int in, std::uint64_t from, std::uint64_t len);
  // Leaves room that is written later, through pwrite.
  void skip(std::uint64_t len);
  void flush();

 private:
  void start_writeback();

  int fd_;
  std::uint64_t pos_ = 0;
  std::uint64_t written_back_ = 0;
  std::vector<unsigned char> buf_;
};

}  // namespace zip
