// Reduced (methods 2 to 5, factors 1 to 4): two stages. The packed bits
// give bytes through follower sets: each byte value has a set of up to 32
// bytes that often come after it, and a byte from the set of the byte
// before costs only its index there. Those bytes then expand: DLE (144)
// brings a copy of earlier output, DLE 0 a plain 144.

#include <array>
#include <bit>
#include <cstdint>

#include "bit_input.h"
#include "decoder.h"
#include "lz_window.h"

namespace zip {

namespace {

constexpr unsigned dle = 144;
constexpr unsigned window = 4096;  // the farthest a copy reaches with factor 4

class unreduce final : public decoder {
 public:
  unreduce(packed_source& in, const packing& p)
      : in_(in), left_(p.usize), factor_(p.method - 1u), len_mask_(0xffu >> factor_) {
    // The sets, S(255) first: a 6-bit count, then that many bytes.
    for (int j = 255; j >= 0; --j) {
      const unsigned n = in_.get(6);
      if (n > 32) throw damaged("a follower set of more than 32 bytes");
      sets_[j].size = static_cast<unsigned char>(n);
      // The index takes the bits of n-1, and at least one.
      sets_[j].index_bits = static_cast<unsigned char>(n <= 1 ? 1 : std::bit_width(n - 1));
      for (unsigned i = 0; i < n; ++i) sets_[j].bytes[i] = static_cast<unsigned char>(in_.get(8));
    }
  }

  std::size_t read(unsigned char* out, std::size_t len) override {
    if (left_ == 0) {
      in_.finish();
      return 0;
    }
    return window_.read(out, len, left_, [this] { return step(); });
  }

 private:
  struct follower_set {
    unsigned char size = 0;
    unsigned char index_bits = 0;
    std::array<unsigned char, 32> bytes{};
  };

  // Expands the next byte of the first stage: a byte out, or -1.
  int step() {
    const unsigned char c = next_byte();
    switch (state_) {
      case 0:
        if (c != dle) return window_.put(c);
        state_ = 1;
        break;
      case 1:
        if (c == 0) {
          state_ = 0;
          return window_.put(dle);
        }
        v_ = c;
        length_ = c & len_mask_;
        state_ = length_ == len_mask_ ? 2 : 3;
        break;
      case 2:
        length_ += c;
        state_ = 3;
        break;
      default:
        window_.start_copy(length_ + 3, ((v_ >> (8 - factor_)) << 8) + c + 1u);
        state_ = 0;
        break;
    }
    return -1;
  }

  // The next byte of the first stage.
  unsigned char next_byte() {
    const follower_set& s = sets_[last_];
    in_.need(9);
    if (s.size == 0 || in_.get(1)) {
      last_ = static_cast<unsigned char>(in_.get(8));
    } else {
      const unsigned i = in_.get(s.index_bits);
      if (i >= s.size) throw damaged("a follower index beyond its set");
      last_ = s.bytes[i];
    }
    return last_;
  }

  bit_input in_;
  std::uint64_t left_;
  const unsigned factor_;
  const unsigned len_mask_;
  std::array<follower_set, 256> sets_;
  unsigned char last_ = 0;
  int state_ = 0;
  unsigned v_ = 0, length_ = 0;
  lz_window<window> window_;
};

}  // namespace

std::unique_ptr<decoder> make_unreduce(packed_source& in, const packing& p) {
  if (p.method < 2 || p.method > 5) throw std::invalid_argument("not a reduce method");
  return std::make_unique<unreduce>(in, p);
}

}  // namespace zip
