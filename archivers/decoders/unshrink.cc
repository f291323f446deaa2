// Shrunk: LZW with codes of 9 to 13 bits, least significant bit first.
// Code 256 leads a control pair: 256,1 widens the codes by one bit, 256,2
// frees every code from 257 up that is no other code's prefix (a partial
// clear). New strings take the lowest free code, and a code that names the
// very code about to be given out stands for the previous string and its
// own first byte.

#include <array>
#include <bit>
#include <cstdint>

#include "bit_input.h"
#include "decoder.h"

namespace zip {

namespace {

constexpr unsigned max_bits = 13;
constexpr unsigned codes = 1u << max_bits;
constexpr unsigned first_free = 257;
constexpr std::uint16_t none = 0;  // no code from 257 up; ends the leaf list

class unshrink final : public decoder {
 public:
  unshrink(packed_source& in, const packing& p) : in_(in), left_(p.usize) {
    for (unsigned c = first_free; c < codes; ++c) set_free(c);
  }

  std::size_t read(unsigned char* out, std::size_t len) override {
    if (left_ == 0) {
      in_.finish();
      return 0;
    }
    std::size_t n = 0;
    while (n < len && left_ > 0) {
      if (pending_ == 0) {
        next_code();
        continue;
      }
      std::size_t k = pending_;
      if (k > len - n) k = len - n;
      if (k > left_) k = static_cast<std::size_t>(left_);
      for (std::size_t i = 0; i < k; ++i) out[n + i] = stack_[pending_ - 1 - i];
      pending_ -= k;
      n += k;
      left_ -= k;
    }
    return n;
  }

 private:
  bool is_free(unsigned c) const { return (free_[c >> 6] >> (c & 63)) & 1; }
  void set_free(unsigned c) {
    free_[c >> 6] |= std::uint64_t{1} << (c & 63);
    any_free_[c >> 12] |= std::uint64_t{1} << ((c >> 6) & 63);
  }
  void take(unsigned c) {
    free_[c >> 6] &= ~(std::uint64_t{1} << (c & 63));
    if (free_[c >> 6] == 0) any_free_[c >> 12] &= ~(std::uint64_t{1} << ((c >> 6) & 63));
  }
  // The lowest free code, or 0 when the table is full.
  unsigned lowest_free() const {
    for (unsigned half = 0; half < 2; ++half) {
      if (any_free_[half] == 0) continue;
      const unsigned word = half * 64 + static_cast<unsigned>(std::countr_zero(any_free_[half]));
      return word * 64 + static_cast<unsigned>(std::countr_zero(free_[word]));
    }
    return 0;
  }
  bool defined(unsigned c) const { return c < 256 || (c >= first_free && !is_free(c)); }

  void push_leaf(unsigned c) {
    leaf_prev_[c] = none;
    leaf_next_[c] = leaves_;
    if (leaves_ != none) leaf_prev_[leaves_] = static_cast<std::uint16_t>(c);
    leaves_ = static_cast<std::uint16_t>(c);
  }
  void unlink_leaf(unsigned c) {
    if (leaf_prev_[c] != none)
      leaf_next_[leaf_prev_[c]] = leaf_next_[c];
    else
      leaves_ = leaf_next_[c];
    if (leaf_next_[c] != none) leaf_prev_[leaf_next_[c]] = leaf_prev_[c];
  }

  // A code's prefix may be a code that a partial clear freed and that was
  // given out again since: the code then counts as a child of the new
  // string, as it would in the packer's table.
  void add(unsigned c, unsigned prefix, unsigned char suffix) {
    take(c);
    prefix_[c] = static_cast<std::uint16_t>(prefix);
    suffix_[c] = suffix;
    if (children_[c] == 0) push_leaf(c);
    if (prefix >= first_free && children_[prefix]++ == 0 && !is_free(prefix)) unlink_leaf(prefix);
  }

  // Frees the codes from 257 up that are no other code's prefix. A code
  // whose last child goes becomes a leaf only for the next clear.
  void partial_clear() {
    std::uint16_t c = leaves_;
    leaves_ = none;
    while (c != none) {
      const std::uint16_t next = leaf_next_[c];
      set_free(c);
      const unsigned p = prefix_[c];
      if (p >= first_free && --children_[p] == 0 && !is_free(p)) push_leaf(p);
      c = next;
    }
  }

  // Puts the string of a defined code on the stack, last byte first, after
  // what is already there; gives its first byte. Prefixes given out again
  // can make a loop, which no packer's table holds.
  unsigned char push_string(unsigned c) {
    while (c >= first_free) {
      if (pending_ == stack_.size() - 1) throw damaged("shrunk strings run in a loop");
      stack_[pending_++] = suffix_[c];
      c = prefix_[c];
    }
    stack_[pending_++] = static_cast<unsigned char>(c);
    return static_cast<unsigned char>(c);
  }

  void next_code() {
    in_.need(2 * max_bits);
    const unsigned code = in_.get(bits_);
    if (code == 256) {
      const unsigned what = in_.get(bits_);
      if (what == 1) {
        if (bits_ == max_bits) throw damaged("shrunk codes wider than 13 bits");
        ++bits_;
      } else if (what == 2) {
        partial_clear();
      } else {
        throw damaged("unknown shrink control code " + std::to_string(what));
      }
      return;
    }
    if (prev_ == -1) {
      if (code > 255) throw damaged("shrunk data starts with a string code");
      stack_[pending_++] = static_cast<unsigned char>(code);
      prev_ = static_cast<int>(code);
      return;
    }
    const unsigned slot = lowest_free();
    unsigned char first;
    if (defined(code)) {
      first = push_string(code);
      if (slot != 0) add(slot, static_cast<unsigned>(prev_), first);
    } else if (code == slot) {
      // The string about to be made: the previous one and its first byte.
      stack_[pending_++] = 0;
      first = push_string(static_cast<unsigned>(prev_));
      stack_[0] = first;
      add(slot, static_cast<unsigned>(prev_), first);
    } else {
      throw damaged("shrunk code " + std::to_string(code) + " not yet defined");
    }
    prev_ = static_cast<int>(code);
  }

  bit_input in_;
  std::uint64_t left_;
  unsigned bits_ = 9;
  int prev_ = -1;

  std::array<std::uint16_t, codes> prefix_{};
  std::array<unsigned char, codes> suffix_{};
  std::array<std::uint16_t, codes> children_{};
  std::array<std::uint16_t, codes> leaf_prev_{}, leaf_next_{};
  std::uint16_t leaves_ = none;
  std::array<std::uint64_t, codes / 64> free_{};
  std::array<std::uint64_t, 2> any_free_{};
  // The string being given out, last byte at the bottom.
  std::array<unsigned char, codes + 1> stack_{};
  std::size_t pending_ = 0;
};

}  // namespace

std::unique_ptr<decoder> make_unshrink(packed_source& in, const packing& p) {
  return std::make_unique<unshrink>(in, p);
}

}  // namespace zip
