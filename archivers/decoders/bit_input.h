#pragma once

// The packed data of the early methods as a stream of bits, each byte's
// least significant bit first. The old archivers ended a stream mid-byte
// and the decoders look a few bits ahead, so bits past the end of the
// packed data may be peeked, and read as zero; taking one is damaged data.

#include <array>
#include <cstddef>
#include <cstdint>

#include "decoder.h"

namespace zip {

class bit_input {
 public:
  explicit bit_input(packed_source& in) : in_(in) {}
  bit_input(const bit_input&) = delete;
  bit_input& operator=(const bit_input&) = delete;

  // Makes at least `n` bits (at most 56) ready to peek, fewer at the end
  // of the packed data.
  void need(unsigned n) {
    if (count_ < n) refill(n);
  }
  // The next `n` bits, made ready with need().
  std::uint32_t peek(unsigned n) const {
    return static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
  }
  void drop(unsigned n) {
    if (n > count_) throw damaged("the packed data ends early");
    bits_ >>= n;
    count_ -= n;
  }
  std::uint32_t get(unsigned n) {
    need(n);
    std::uint32_t v = peek(n);
    drop(n);
    return v;
  }

  // Once the data's stated size is out: what is left of the packed data
  // must be the unused bits of its last byte.
  void finish() {
    if (count_ >= 8 || pos_ < len_) throw damaged("packed data left after the stated size");
    if (!done_) {
      unsigned char more;
      done_ = in_.read(&more, 1) == 0;
      if (!done_) throw damaged("packed data left after the stated size");
    }
  }

 private:
  void refill(unsigned n) {
    while (count_ < n && !done_) {
      if (pos_ == len_) {
        len_ = in_.read(buf_.data(), buf_.size());
        pos_ = 0;
        // The bits above the last byte are zeros, as a peek there wants.
        done_ = len_ == 0;
      }
      while (count_ <= 56 && pos_ < len_) {
        bits_ |= std::uint64_t{buf_[pos_++]} << count_;
        count_ += 8;
      }
    }
  }

  packed_source& in_;
  std::uint64_t bits_ = 0;
  unsigned count_ = 0;  // bits of packed data in bits_
  bool done_ = false;   // the packed data is used up
  std::size_t pos_ = 0, len_ = 0;
  std::array<unsigned char, 16 * 1024> buf_;
};

}  // namespace zip
