// Imploded (method 6): matches in a sliding window of 4 KiB, or 8 KiB with
// flag bit 1, coded with Shannon-Fano trees kept at the start of the data:
// one for the literals with flag bit 2 (else a literal is 8 raw bits), one
// for the match lengths and one for the upper six bits of the distances.
// The other flag bits mean nothing here: real archives set bit 13.

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>

#include "bit_input.h"
#include "decoder.h"
#include "lz_window.h"

namespace zip {

namespace {

constexpr unsigned flag_8k = 0x0002;
constexpr unsigned flag_literal_tree = 0x0004;
constexpr unsigned max_code_bits = 16;
constexpr unsigned window = 8192;

// A Shannon-Fano tree as a table: for every next 16 bits of the stream,
// the value whose code they start with and the code's length.
class sf_tree {
 public:
  // Reads the tree's description: a byte giving the number of bytes that
  // follow less one, each a run of values with the same code length.
  void read(bit_input& in, unsigned values) {
    std::array<unsigned char, 256> length{};
    const unsigned bytes = in.get(8) + 1;
    unsigned n = 0;
    for (unsigned i = 0; i < bytes; ++i) {
      const unsigned b = in.get(8);
      const unsigned count = (b >> 4) + 1, bits = (b & 15) + 1;
      if (n + count > values) throw damaged("a code tree with too many values");
      std::fill_n(length.begin() + n, count, static_cast<unsigned char>(bits));
      n += count;
    }
    if (n != values) throw damaged("a code tree with too few values");

    // Codes by length, shortest first, a value's place kept among equals;
    // given out from the longest up, each one the last plus the step of
    // the length before.
    std::array<std::uint16_t, 256> order;
    std::iota(order.begin(), order.begin() + values, std::uint16_t{0});
    std::stable_sort(order.begin(), order.begin() + values,
                     [&](std::uint16_t a, std::uint16_t b) { return length[a] < length[b]; });
    std::fill(table_.begin(), table_.end(), 0);
    std::uint32_t code = 0, step = 0;
    unsigned last = 0;
    for (unsigned i = values; i-- > 0;) {
      const unsigned v = order[i], bits = length[v];
      code += step;
      if (bits != last) {
        last = bits;
        step = 1u << (max_code_bits - bits);
      }
      if (code >= (1u << max_code_bits)) throw damaged("a code tree whose codes overflow");
      // The stream holds a code's first bit lowest.
      unsigned r = 0;
      for (unsigned k = 0; k < bits; ++k) r |= ((code >> (max_code_bits - 1 - k)) & 1u) << k;
      const std::uint16_t entry = static_cast<std::uint16_t>(v << 5 | bits);
      for (unsigned at = r; at < table_.size(); at += 1u << bits) {
        if (table_[at] != 0) throw damaged("a code tree whose codes overlap");
        table_[at] = entry;
      }
    }
  }

  unsigned decode(bit_input& in) const {
    in.need(max_code_bits);
    const std::uint16_t e = table_[in.peek(max_code_bits)];
    if (e == 0) throw damaged("a code its tree does not hold");
    in.drop(e & 31);
    return e >> 5;
  }

 private:
  std::array<std::uint16_t, 1u << max_code_bits> table_{};
};

class explode final : public decoder {
 public:
  explode(packed_source& in, const packing& p)
      : in_(in),
        left_(p.usize),
        low_bits_(p.flags & flag_8k ? 7 : 6),
        literal_tree_(p.flags & flag_literal_tree),
        min_match_(min_match(p)) {
    if (literal_tree_) literals_.read(in_, 256);
    lengths_.read(in_, 64);
    distances_.read(in_, 64);
  }

  // Some early archivers took the shortest match from the window size
  // instead of from the literal tree; where the two rules differ, the
  // second reading takes theirs.
  static unsigned min_match(const packing& p) {
    const bool literal = p.flags & flag_literal_tree, big = p.flags & flag_8k;
    const bool by_window = p.reading == 1 && literal != big;
    return (by_window ? big : literal) ? 3 : 2;
  }

  std::size_t read(unsigned char* out, std::size_t len) override {
    if (left_ == 0) {
      in_.finish();
      return 0;
    }
    return window_.read(out, len, left_, [this] { return step(); });
  }

 private:
  // Reads a literal (a byte out) or a match (-1, the copy started).
  int step() {
    in_.need(1);
    const bool literal = in_.peek(1);
    in_.drop(1);
    if (literal)
      return window_.put(
          static_cast<unsigned char>(literal_tree_ ? literals_.decode(in_) : in_.get(8)));
    const unsigned low = in_.get(low_bits_);
    const unsigned distance = (distances_.decode(in_) << low_bits_ | low) + 1;
    const unsigned l = lengths_.decode(in_);
    window_.start_copy(l + min_match_ + (l == 63 ? in_.get(8) : 0), distance);
    return -1;
  }

  bit_input in_;
  std::uint64_t left_;
  const unsigned low_bits_;
  const bool literal_tree_;
  const unsigned min_match_;
  sf_tree literals_, lengths_, distances_;
  lz_window<window> window_;
};

}  // namespace

unsigned explode_readings(const packing& p) {
  const bool literal = p.flags & flag_literal_tree, big = p.flags & flag_8k;
  return literal == big ? 1 : 2;
}

std::unique_ptr<decoder> make_explode(packed_source& in, const packing& p) {
  return std::make_unique<explode>(in, p);
}

}  // namespace zip
