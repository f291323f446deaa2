#include "clean/tag_set.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "clean/ascii.h"
#include "clean/tag_filter.h"

namespace {

// Letters are compared folded, so a test for letters and digits serves both
// cases.
bool is_word_byte(unsigned char c) { return is_ascii_alnum(c); }

struct folded_entry {
  std::string text;
  std::uint8_t ends;
};

}  // namespace

tag_set::tag_set() : tag_set(builtin_entries()) {}

std::uint8_t tag_set::ends_of(word_kind kind) {
  switch (kind) {
    case word_kind::strip:
      return ends_strip;
    case word_kind::keep:
      return ends_keep;
    case word_kind::strip_word:
      return ends_strip_word;
    case word_kind::keep_word:
      return ends_keep_word;
    case word_kind::strip_block:
      return ends_block;
    case word_kind::strip_pattern:
    case word_kind::keep_pattern:
    case word_kind::strip_edge_block:
      return 0;
  }
  return 0;
}

tag_set::tag_set(const std::vector<word_entry>& entries) {
  builtin_ = entries == builtin_entries();

  std::vector<folded_entry> all;
  for (const word_entry& e : entries) {
    const std::uint8_t ends = ends_of(e.kind);
    if (ends == 0) continue;  // a pattern: the pattern sets match it
    folded_entry f{folded(e.text), ends};
    any_keep_ = any_keep_ || (f.ends & (ends_keep | ends_keep_word)) != 0;
    any_block_ = any_block_ || (f.ends & ends_block) != 0;
    if (f.text.empty()) continue;  // stands nowhere; a word file has none
    const auto first = static_cast<unsigned char>(f.text[0]);
    // An entry of one byte begins the pair that it forms with any byte after it.
    for (unsigned second = 0; second < 256; ++second) {
      if (f.text.size() > 1 && second != static_cast<unsigned char>(f.text[1])) continue;
      const unsigned key = first | second << 8;
      heads_[key / 64] |= std::uint64_t{1} << (key % 64);
    }
    all.push_back(std::move(f));
  }

  // The tree: texts that share their first bytes share a path from the
  // root; the children of a node stand together, in the order of their bytes.
  std::sort(all.begin(), all.end(),
            [](const folded_entry& a, const folded_entry& b) { return a.text < b.text; });
  nodes_.emplace_back();
  struct span {
    std::uint32_t node;
    std::size_t lo, hi, depth;
  };
  std::vector<span> todo = {{0, 0, all.size(), 0}};
  while (!todo.empty()) {
    span s = todo.back();
    todo.pop_back();
    // The texts of the span share their first depth bytes; the ones that
    // have no more come first.
    for (; s.lo < s.hi && all[s.lo].text.size() == s.depth; ++s.lo)
      nodes_[s.node].ends |= all[s.lo].ends;
    nodes_[s.node].first_child = static_cast<std::uint32_t>(child_byte_.size());
    for (std::size_t lo = s.lo; lo < s.hi;) {
      const char b = all[lo].text[s.depth];
      std::size_t hi = lo;
      while (hi < s.hi && all[hi].text[s.depth] == b) ++hi;
      const auto child = static_cast<std::uint32_t>(nodes_.size());
      nodes_.emplace_back();
      child_byte_.push_back(static_cast<std::uint8_t>(b));
      child_node_.push_back(child);
      ++nodes_[s.node].children;
      if (s.node == 0) root_child_[static_cast<unsigned char>(b)] = child;
      todo.push_back({child, lo, hi, s.depth + 1});
      lo = hi;
    }
  }
}

bool tag_set::is_soiled(const str80& piece) const {
  return builtin_ ? ::is_soiled(piece) : scan_tag(piece);
}

template <bool all>
std::uint8_t tag_set::scan(const str80& piece) const {
  const std::size_t len = std::min(piece.len, str80::max);
  // The whole buffer is folded, a fixed length the compiler can do sixteen
  // bytes at a time; what stands past the piece is never taken for part of
  // an entry.
  unsigned char up[sizeof piece.bytes];
  for (std::size_t k = 0; k < sizeof up; ++k)
    up[k] = fold(static_cast<unsigned char>(piece.bytes[k]));

  std::uint8_t seen = 0;
  for (std::size_t i = 0; i < len; ++i) {
    const unsigned key = up[i] | static_cast<unsigned>(up[i + 1]) << 8;
    if ((heads_[key / 64] >> (key % 64) & 1) == 0) continue;
    const bool open_before = i == 0 || !is_word_byte(up[i - 1]);
    std::uint32_t at = root_child_[up[i]];
    for (std::size_t j = i;;) {
      const node& n = nodes_[at];
      if (n.ends != 0) {
        const bool whole = open_before && (j + 1 == len || !is_word_byte(up[j + 1]));
        if ((n.ends & ends_keep) || (whole && (n.ends & ends_keep_word))) {
          // A keep entry settles it, where no block entry is to be looked for.
          if (!all || !any_block_) return found_keep;
          seen |= found_keep;
        }
        if ((n.ends & ends_strip) || (whole && (n.ends & ends_strip_word))) {
          if (!all && !any_keep_) return found_strip;
          seen |= found_strip;
        }
        if (all && (n.ends & ends_block)) seen |= found_block;
      }
      if (++j == len) break;
      // The child for the byte at j: children stand in the order of their
      // bytes, and most nodes have one or two.
      const std::uint8_t* bytes = child_byte_.data() + n.first_child;
      std::size_t k = 0;
      while (k < n.children && bytes[k] < up[j]) ++k;
      if (k == n.children || bytes[k] != up[j]) break;
      at = child_node_[n.first_child + k];
    }
    if (all && seen == (found_strip | found_keep | found_block)) break;
    if (all && !any_keep_ && !any_block_ && seen) break;
  }
  return seen;
}

bool tag_set::scan_tag(const str80& piece) const { return scan<false>(piece) == found_strip; }

std::uint8_t tag_set::found(const str80& piece) const { return scan<true>(piece); }
