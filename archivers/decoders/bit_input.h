#pragma once

// The packed data of the early methods as a stream of bits, each byte's
// least significant bit first. Bits wanted beyond the end of the packed
// data read as zero: the old archivers ended a stream mid-byte and some
// decoders look a few bits ahead, so the last code may seem to run over.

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

  // Makes at least `n` bits (at most 56) ready to peek.
  void need(unsigned n) {
    if (count_ < n) refill(n);
  }
  // The next `n` bits, made ready with need().
  std::uint32_t peek(unsigned n) const {
    return static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
  }
  void drop(unsigned n) {
    bits_ >>= n;
    count_ -= n;
  }
  std::uint32_t get(unsigned n) {
    need(n);
    std::uint32_t v = peek(n);
    drop(n);
    return v;
  }

 private:
  void refill(unsigned n) {
    while (count_ < n) {
      if (pos_ == len_) {
        len_ = done_ ? 0 : in_.read(buf_.data(), buf_.size());
        pos_ = 0;
        if (len_ == 0) {
          // Past the end: zero bits, which the register already holds.
          done_ = true;
          count_ = 64;
          return;
        }
      }
      while (count_ <= 56 && pos_ < len_) {
        bits_ |= std::uint64_t{buf_[pos_++]} << count_;
        count_ += 8;
      }
    }
  }

  packed_source& in_;
  std::uint64_t bits_ = 0;
  unsigned count_ = 0;
  bool done_ = false;
  std::size_t pos_ = 0, len_ = 0;
  std::array<unsigned char, 16 * 1024> buf_;
};

}  // namespace zip
