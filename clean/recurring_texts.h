#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "clean/word_entry.h"

// The count behind `dizscrub --suggest`: which pieces of descriptions and
// comments recur in the archives of different products. A board, a file
// network or an upload processor puts the same lines into the archives of
// whatever passes through it; an author's lines recur only in the versions of
// one product, or now and then in two or three of one author's tools.
//
// The count is fed one archive at a time with the pieces that the word file
// keeps, and holds a table of counts, not the texts of the area: an entry per
// distinct piece (its text, how many archives hold it, the first of them, and
// up to three products), at most `capacity` entries. When the table is full,
// the entries seen in the fewest archives make room, so a text that recurs
// often still comes out, with a count that may fall short by what the room
// cost (`shortfall`).
//
// Two archives are versions of one product when their names begin with the
// same letters (acd233 and ACD305, batfaq0c and batfaq12: the name's first
// run of letters, after any leading digits), or when their descriptions share
// more than half of the shorter one's lines, apart from the text being counted
// (pspa381 and pom394a, two names for one program, hold the same description). The
// description's lines are compared by a sketch of their eight smallest
// hashes, so a long description costs no more than a short one.

class recurring_texts {
 public:
  static constexpr std::size_t default_capacity = 1 << 16;
  // What an archive adds at most: pieces after these are not counted.
  static constexpr std::size_t max_pieces_per_archive = 1024;
  // A description's lines come from the author; one author's tools may share
  // a line or two, so a description's text must stand in the archives of
  // three products, a comment's in two.
  static constexpr std::size_t products_for_descriptions = 3;
  static constexpr std::size_t products_for_comments = 2;
  // A piece with fewer ASCII letters and digits than this names nothing.
  static constexpr std::size_t min_alnum = 3;

  explicit recurring_texts(std::size_t capacity = default_capacity);

  // A piece of the current archive's description or comment that the word
  // file keeps, with its line feed or without. Blank pieces, pieces without
  // a letter or digit, and pieces holding control bytes are passed over.
  void kept_piece(text_kind kind, std::string_view piece);
  // Counts what the archive held; path is what a listing shows of it, and
  // its last component the name whose letters tell its product.
  void end_archive(std::string_view path);

  struct candidate {
    text_kind kind;
    std::string text;  // the piece without the blanks around it
    std::size_t archives;
    std::string example;  // the first archive that held it
  };
  // The texts that recur in the archives of enough products: the
  // descriptions' first, then the comments', each most frequent first and
  // among equals in the order they were first seen.
  std::vector<candidate> candidates() const;

  // How many archives a count may fall short by, from the entries that made
  // room when the table was full; 0 while it never was.
  std::size_t shortfall() const { return shortfall_; }
  std::size_t entries() const { return table_.size(); }

 private:
  static constexpr std::size_t sketch_size = 8;
  static constexpr std::size_t max_products = 3;

  // What tells one archive's product: a hash of its name's letters (0 for a
  // name without any) and the sketch of its description.
  struct product {
    std::uint64_t stem = 0;
    std::array<std::uint64_t, sketch_size> sketch{};  // ascending
    std::uint8_t size = 0;
  };
  struct entry {
    std::string text;
    std::string example;
    std::uint32_t archives = 0;
    std::uint32_t last_archive = 0;  // serial of the archive counted last
    std::uint64_t first_seen = 0;
    text_kind kind = text_kind::description;
    std::uint8_t products = 0;
    std::array<product, max_products> seen{};
  };
  struct pending {
    std::uint64_t key;
    text_kind kind;
    std::string text;
  };

  static bool same_product(const product& a, const product& b, std::uint64_t leave_out);
  void count(const pending& p, const product& mark, std::string_view path);
  void make_room();

  std::size_t capacity_;
  std::unordered_map<std::uint64_t, entry> table_;
  std::uint32_t serial_ = 0;
  std::uint64_t seen_ = 0;
  std::size_t shortfall_ = 0;
  std::vector<pending> pieces_;  // of the current archive
};
