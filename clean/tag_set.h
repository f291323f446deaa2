#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "clean/piece.h"
#include "clean/word_entry.h"

// The tag test with the entries in effect for a run, of the kinds strip,
// keep, strip-word, keep-word and strip-block (the patterns it passes
// over). A piece is a tag when
// some strip entry matches in it and no keep entry does. A plain entry
// matches wherever its text stands, letters a to z without regard to case
// and every other byte as itself; a whole-word entry only where neither the
// byte before it nor the byte after it is an ASCII letter or digit, or
// where it touches the start or end of the piece.
//
// With the built-in entries alone it is the one-scan test of tag_filter.h,
// whose words are checked when the program is compiled. Any other list is
// built into a table when the run starts: a bit for every pair of bytes
// that some entry begins with, and a tree of the entries' folded texts. The
// scan looks at each position's two bytes in the table, and only where the
// bit is set walks the tree from there, at most to the end of the piece; so
// a piece costs about the same whatever the number of entries.
class tag_set {
 public:
  // The built-in entries.
  tag_set();
  explicit tag_set(const std::vector<word_entry>& entries);

  // A strip entry and no keep entry stands in the piece (strip-block
  // entries take no part).
  bool is_soiled(const str80& piece) const;

  // What kinds of entry stand in the piece, all of them found in one scan.
  static constexpr std::uint8_t found_strip = 1, found_keep = 2, found_block = 4;
  std::uint8_t found(const str80& piece) const;

 private:
  template <bool all>
  std::uint8_t scan(const str80& piece) const;
  bool scan_tag(const str80& piece) const;

  // What ends at a node of the tree: one bit for each kind of entry.
  static constexpr std::uint8_t ends_strip = 1, ends_keep = 2, ends_strip_word = 4,
                                ends_keep_word = 8, ends_block = 16;
  // What an entry of the kind ends at a node of the tree; 0 for the kinds
  // the tree does not hold.
  static std::uint8_t ends_of(word_kind kind);
  struct node {
    std::uint32_t first_child = 0;  // index into child_byte and child_node
    std::uint16_t children = 0;     // sorted by byte
    std::uint8_t ends = 0;
  };

  bool builtin_ = true;
  bool any_keep_ = false;
  bool any_block_ = false;
  std::array<std::uint64_t, 65536 / 64> heads_{};  // by first byte | second byte << 8
  std::array<std::uint32_t, 256> root_child_{};    // 0: no entry begins with the byte
  std::vector<node> nodes_;                        // the root is node 0
  std::vector<std::uint8_t> child_byte_;
  std::vector<std::uint32_t> child_node_;
};
