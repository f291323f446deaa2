#pragma once

// Test-only encoders of the early archivers' methods, for streams that the
// real archives do not show and for the decoders' benchmark: implode with
// given trees, reduce with given follower sets, both from tokens (literals
// and copies), and shrink, LZW with partial clears as the shrinking
// archivers wrote it. Only what a decoder must read back; nothing here
// chooses well.

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_support::legacy {

// Bits least significant first, as the early methods keep them.
class bit_writer {
 public:
  void put(std::uint32_t value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i) {
      if (count_ % 8 == 0) out_ += '\0';
      if ((value >> i) & 1) out_.back() = static_cast<char>(out_.back() | 1 << (count_ % 8));
      ++count_;
    }
  }
  const std::string& bytes() const { return out_; }

 private:
  std::string out_;
  std::size_t count_ = 0;
};

// A literal byte, or a copy of `len` bytes from `dist` back.
struct token {
  int literal = -1;
  unsigned len = 0, dist = 0;
};
inline token lit(unsigned char c) { return {c, 0, 0}; }
inline token copy(unsigned len, unsigned dist) { return {-1, len, dist}; }

// What the tokens stand for; bytes before the start are zeros.
inline std::string expand(const std::vector<token>& tokens) {
  std::string out;
  for (const token& t : tokens) {
    if (t.literal >= 0) {
      out += static_cast<char>(t.literal);
      continue;
    }
    for (unsigned i = 0; i < t.len; ++i)
      out += out.size() >= t.dist ? out[out.size() - t.dist] : '\0';
  }
  return out;
}

// The Shannon-Fano codes of a tree given by code lengths, first bit
// highest: shortest first, a value's place kept among equals, given out
// from the longest up.
inline std::vector<std::uint32_t> sf_codes(const std::vector<unsigned>& lengths) {
  std::vector<std::size_t> order(lengths.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return lengths[a] < lengths[b]; });
  std::vector<std::uint32_t> codes(lengths.size());
  std::uint32_t code = 0, step = 0;
  unsigned last = 0;
  for (std::size_t i = order.size(); i-- > 0;) {
    code += step;
    if (lengths[order[i]] != last) {
      last = lengths[order[i]];
      step = 1u << (16 - last);
    }
    codes[order[i]] = code >> (16 - last);
  }
  return codes;
}

struct sf_tree {
  std::vector<unsigned> lengths;
  std::vector<std::uint32_t> codes;
  explicit sf_tree(std::vector<unsigned> l) : lengths(std::move(l)), codes(sf_codes(lengths)) {}
  void describe(bit_writer& w) const {
    std::vector<unsigned> runs;
    for (std::size_t i = 0; i < lengths.size();) {
      std::size_t n = 1;
      while (i + n < lengths.size() && lengths[i + n] == lengths[i] && n < 16) ++n;
      runs.push_back(static_cast<unsigned>((n - 1) << 4 | (lengths[i] - 1)));
      i += n;
    }
    w.put(static_cast<std::uint32_t>(runs.size() - 1), 8);
    for (unsigned r : runs) w.put(r, 8);
  }
  void put(bit_writer& w, unsigned v) const {
    for (unsigned k = lengths[v]; k-- > 0;) w.put(codes[v] >> k & 1, 1);
  }
};

// Length codes of uneven lengths: one of 1 bit, one of 6, the rest 7.
inline sf_tree uneven_64() {
  std::vector<unsigned> l(64, 7);
  l[0] = 1;
  l[1] = 6;
  return sf_tree(l);
}

// The trees of an imploded stream; the literal one only with flag bit 2.
struct implode_trees {
  sf_tree literals{std::vector<unsigned>(256, 8)};
  sf_tree lengths = uneven_64();
  sf_tree distances{std::vector<unsigned>(64, 6)};
};

inline std::string implode(const std::vector<token>& tokens, std::uint16_t flags,
                           unsigned min_match, const implode_trees& trees = {}) {
  const bool big = flags & 2, literal_tree = flags & 4;
  const unsigned low_bits = big ? 7 : 6;
  const sf_tree &literals = trees.literals, &lengths = trees.lengths, &distances = trees.distances;
  bit_writer w;
  if (literal_tree) literals.describe(w);
  lengths.describe(w);
  distances.describe(w);
  for (const token& t : tokens) {
    if (t.literal >= 0) {
      w.put(1, 1);
      if (literal_tree)
        literals.put(w, static_cast<unsigned>(t.literal));
      else
        w.put(static_cast<unsigned>(t.literal), 8);
      continue;
    }
    w.put(0, 1);
    const unsigned d = t.dist - 1;
    w.put(d & ((1u << low_bits) - 1), low_bits);
    distances.put(w, d >> low_bits);
    const unsigned l = t.len - min_match;
    lengths.put(w, std::min(l, 63u));
    if (l >= 63) w.put(l - 63, 8);
  }
  return w.bytes();
}

using follower_sets = std::map<unsigned char, std::string>;

inline std::string reduce(const std::vector<token>& tokens, unsigned factor,
                          const follower_sets& sets) {
  // The first stage: DLE codes for copies and for 144 itself.
  std::string stage;
  const unsigned len_bits = 8 - factor, len_max = (1u << len_bits) - 1;
  for (const token& t : tokens) {
    if (t.literal >= 0) {
      stage += static_cast<char>(t.literal);
      if (t.literal == 144) stage += '\0';
      continue;
    }
    const unsigned l = t.len - 3, d = t.dist - 1;
    const unsigned v = (d >> 8) << len_bits | std::min(l, len_max);
    if (v == 0) throw std::invalid_argument("a copy of 3 from 256 or less cannot be written");
    stage += static_cast<char>(144);
    stage += static_cast<char>(v);
    if (l >= len_max) stage += static_cast<char>(l - len_max);
    stage += static_cast<char>(d & 0xff);
  }
  bit_writer w;
  for (int j = 255; j >= 0; --j) {
    auto it = sets.find(static_cast<unsigned char>(j));
    const std::string s = it == sets.end() ? "" : it->second;
    w.put(static_cast<std::uint32_t>(s.size()), 6);
    for (char c : s) w.put(static_cast<unsigned char>(c), 8);
  }
  unsigned char last = 0;
  for (char ch : stage) {
    const unsigned char c = static_cast<unsigned char>(ch);
    auto it = sets.find(last);
    if (it != sets.end() && !it->second.empty()) {
      const std::string& s = it->second;
      const std::size_t i = s.find(static_cast<char>(c));
      if (i == std::string::npos) {
        w.put(1, 1);
        w.put(c, 8);
      } else {
        w.put(0, 1);
        unsigned bits = s.size() <= 1 ? 1 : 0;
        while ((1u << bits) < s.size()) ++bits;
        w.put(static_cast<std::uint32_t>(i), bits);
      }
    } else {
      w.put(c, 8);
    }
    last = c;
  }
  return w.bytes();
}

// LZW as the shrinking archivers wrote it, with a partial clear when the
// table is full and wherever a code is written at or after one of `clears`
// (input positions). The new
// string is entered after the clear, in the lowest free code.
struct shrunk {
  std::string bytes;
  unsigned widest = 9;          // the widest codes written
  unsigned fresh_in_freed = 0;  // codes naming the string about to be made, in a slot once freed
  unsigned clears = 0;
};

inline shrunk shrink(const std::string& in, std::vector<std::size_t> clears) {
  shrunk out;
  bit_writer w;
  unsigned bits = 9;
  std::vector<int> prefix(8192, -1), children(8192, 0);
  std::vector<unsigned char> suffix(8192, 0);
  std::vector<bool> used(8192, false);
  std::set<unsigned> freed, free_codes;
  for (unsigned c = 257; c < 8192; ++c) free_codes.insert(c);
  std::map<std::pair<unsigned, unsigned char>, unsigned> dict;
  unsigned last_added = 0;
  auto emit = [&](unsigned code) {
    while (code >= (1u << bits)) {
      w.put(256, bits);
      w.put(1, bits);
      ++bits;
    }
    out.widest = std::max(out.widest, bits);
    if (code == last_added && freed.count(code)) ++out.fresh_in_freed;
    w.put(code, bits);
  };
  auto partial_clear = [&] {
    w.put(256, bits);
    w.put(2, bits);
    ++out.clears;
    std::vector<unsigned> leaves;
    for (unsigned c = 257; c < 8192; ++c)
      if (used[c] && children[c] == 0) leaves.push_back(c);
    for (unsigned c : leaves) {
      used[c] = false;
      freed.insert(c);
      free_codes.insert(c);
      auto key = std::pair{static_cast<unsigned>(prefix[c]), suffix[c]};
      if (dict.count(key) && dict[key] == c) dict.erase(key);
      if (prefix[c] >= 257) --children[static_cast<unsigned>(prefix[c])];
    }
  };
  auto add = [&](unsigned p, unsigned char c) {
    if (free_codes.empty()) return;
    const unsigned s = *free_codes.begin();
    free_codes.erase(free_codes.begin());
    used[s] = true;
    prefix[s] = static_cast<int>(p);
    suffix[s] = c;
    if (p >= 257) ++children[p];
    dict[{p, c}] = s;
    last_added = s;
  };
  std::size_t next_clear = 0;
  unsigned cur = static_cast<unsigned char>(in[0]);
  for (std::size_t i = 1; i < in.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    auto it = dict.find({cur, c});
    if (it != dict.end()) {
      cur = it->second;
      continue;
    }
    emit(cur);
    // A full table is cleared too, as the shrinking archivers did.
    const bool full = free_codes.empty();
    if (full || (next_clear < clears.size() && i >= clears[next_clear])) {
      partial_clear();
      if (!full) ++next_clear;
    }
    add(cur, c);
    cur = c;
  }
  emit(cur);
  out.bytes = w.bytes();
  return out;
}

}  // namespace test_support::legacy
