#pragma once

// The output of a decoder whose data refers back to it (reduce, implode):
// the last bytes given out, and a copy of earlier ones under way. Bytes
// before the start of the output read as zeros.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zip {

// `size` must be a power of two no smaller than the farthest distance.
template <std::size_t size>
class lz_window {
 public:
  unsigned char put(unsigned char c) {
    bytes_[pos_++ & mask] = c;
    return c;
  }

  void start_copy(unsigned length, unsigned distance) {
    copy_left_ = length;
    distance_ = distance;
  }
  bool copying() const { return copy_left_ > 0; }

  // A decoder's read: up to `len` bytes and at most `left` (counted down),
  // from the copy under way, else from `step`, which reads the next code
  // and gives the byte it stands for (through put()), or -1 when it only
  // started a copy or changed the decoder's state.
  template <class Step>
  std::size_t read(unsigned char* out, std::size_t len, std::uint64_t& left, Step step) {
    std::size_t n = 0;
    while (n < len && left > 0) {
      if (copying()) {
        const std::size_t k = copy_to(out + n, len - n < left ? len - n : left);
        n += k;
        left -= k;
        continue;
      }
      const int c = step();
      if (c >= 0) {
        out[n++] = static_cast<unsigned char>(c);
        --left;
      }
    }
    return n;
  }

  // Up to `room` bytes of the copy under way. They are made one at a time,
  // so that a copy may repeat what it has just made.
  std::size_t copy_to(unsigned char* out, std::size_t room) {
    const std::size_t k = room < copy_left_ ? room : copy_left_;
    for (std::size_t i = 0; i < k; ++i) out[i] = put(bytes_[(pos_ - distance_) & mask]);
    copy_left_ -= static_cast<unsigned>(k);
    return k;
  }

 private:
  static constexpr std::size_t mask = size - 1;
  static_assert((size & mask) == 0);

  std::array<unsigned char, size> bytes_{};
  std::uint64_t pos_ = 0;
  unsigned copy_left_ = 0, distance_ = 0;
};

}  // namespace zip
