#pragma once

// A buffer for bulk reads of archive data.

#include <cstddef>
#include <memory>

namespace archiver {

// Bytes that a read fills before anything looks at them, left as they are
// rather than zeroed: a run on a small archive touches only the pages of its
// 64 KiB blocks that its few hundred bytes reach.
class byte_block {
 public:
  explicit byte_block(std::size_t size)
      : data_(std::make_unique_for_overwrite<unsigned char[]>(size)), size_(size) {}
  unsigned char* data() { return data_.get(); }
  const unsigned char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<unsigned char[]> data_;
  std::size_t size_;
};

}  // namespace archiver
