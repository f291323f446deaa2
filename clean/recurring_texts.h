#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "clean/board_marks.h"
#include "clean/word_entry.h"

// The count behind `dizscrub --suggest`: which pieces of descriptions and
// comments recur in the archives of different products, and whether what
// put them there was a board or an author.
//
// A board, a file network or an upload processor puts the same lines into
// the archives of whatever passes through it, whoever wrote it; an author
// puts the same lines (a product family's title, a signature, registration
// terms, a feature sentence) into each of their own products. So the count
// tells sources apart, not names: archives whose descriptions share a line
// that carries no board's mark are of one source (an author's products, or
// one product's versions), and so are the archives that one uploader owns.
// A text is offered as an entry in effect only when it stands in the
// archives of enough sources and it, or the block or text it recurs whole
// in, carries a board's mark (clean/board_marks.h), in a description one
// that names a board (a board's word alone will not do there, since
// authors of doors and board tools write it in their own lines); every
// other recurring text is offered commented out, with the reason.
//
// Consecutive recurring pieces that make up a whole block (the lines
// between blank lines) in every archive that holds them are offered as one
// strip-block entry on their most specific piece.
//
// The count is fed one archive at a time with every piece as the word file
// judged it, and holds a table of counts, not the texts of the area: an
// entry per distinct kept piece, at most `capacity` entries. When the table
// is full, the entries seen in the fewest archives make room, so a text
// that recurs often still comes out, with a count that may fall short by
// what the room cost (`shortfall`).
//
// Two archives are versions of one product when their descriptions share
// more than half of the shorter one's lines, apart from the text being
// counted, compared by a sketch of their eight smallest hashes; their names
// say nothing (a collection gives every name the same first letters).
//
// The same table counts the archives' members by exact content (CRC-32 and
// size): a file that a board adds stands, byte for byte, in the archives of
// unrelated products, as a licence text or a common readme does too.
class recurring_texts {
 public:
  static constexpr std::size_t default_capacity = 1 << 16;
  // What an archive adds at most: pieces, and members, after these are not
  // counted.
  static constexpr std::size_t max_pieces_per_archive = 1024;
  // A description's lines come from the author; one author's tools may share
  // a line or two, so a description's text must stand in the archives of
  // three products and three sources, a comment's in two.
  static constexpr std::size_t products_for_descriptions = 3;
  static constexpr std::size_t products_for_comments = 2;
  // A piece with fewer ASCII letters and digits than this names nothing.
  static constexpr std::size_t min_alnum = 3;
  // The archives a file suggestion names with the member's name in each.
  static constexpr std::size_t names_shown = 16;

  explicit recurring_texts(std::size_t capacity = default_capacity);

  // Every piece of the current archive's description and comment, in the
  // order of the text, with its line feed or without, and whether the word
  // file drops it. Only kept pieces are counted; the dropped ones and the
  // blank ones tell the blocks and the marks around them.
  void piece(text_kind kind, std::string_view piece, bool dropped);
  // A member of the current archive, no description, by its stored name
  // and exact content; the same content twice in one archive counts once,
  // and an empty member not at all.
  void listed_file(std::uint32_t crc, std::uint64_t size, std::string_view name);
  // The archive's member list was no list: its members are not counted.
  void drop_files();
  // Counts what the archive held; path is what a listing shows of it. An
  // archive that an uploader owns (a user other than root or the runner)
  // gives that user's id: all of one uploader's archives are one source,
  // and a text they hold needs one source more than others do.
  void end_archive(std::string_view path, std::optional<std::uint32_t> uploader = std::nullopt);

  struct suggestion {
    text_kind kind;
    bool block = false;               // strip-block on `text`, for the pieces in `pieces`
    std::string text;                 // the entry's text: the piece without blanks around it
    std::vector<std::string> pieces;  // a block's pieces in their order
    std::size_t archives = 0, sources = 0;
    std::string example;  // the first archive that held it
    bool active = false;
    board_mark mark = board_mark::none;  // the evidence of a board, when there is one
    std::string_view why;                // why it is not active; empty when it is
  };
  // The texts that recur in the archives of enough products: the
  // descriptions' first, then the comments', each most frequent first and
  // among equals in the order they were first seen.
  std::vector<suggestion> suggestions() const;

  struct file_candidate {
    std::uint32_t crc;
    std::uint64_t size;
    std::size_t archives;
    // The archives that hold it, each with the member's name as it stands
    // there, up to names_shown of them.
    std::vector<std::pair<std::string, std::string>> where;
  };
  // The contents that recur in the archives of as many products as a
  // description's text must, most frequent first and among equals in the
  // order they were first seen.
  std::vector<file_candidate> files() const;

  // How many archives a count may fall short by, from the entries that made
  // room when the table was full; 0 while it never was.
  std::size_t shortfall() const { return shortfall_; }
  std::size_t entries() const { return table_.size(); }

 private:
  static constexpr std::size_t sketch_size = 8;
  static constexpr std::size_t max_products = 3;
  static constexpr std::size_t max_sources = 24;

  // What tells one archive's product: the sketch of its description.
  struct product {
    std::array<std::uint64_t, sketch_size> sketch{};  // ascending
    std::uint8_t size = 0;
  };
  // A run of pieces in one archive (a block, or the whole text): the
  // signature of its kept pieces, how many they are, and the strongest
  // board's mark in it (dropped pieces included).
  struct span {
    std::uint64_t sig = 0;
    std::uint32_t size = 0;
    board_mark mark = board_mark::none;
    bool marked() const { return mark != board_mark::none; }
  };
  // Where a piece stands in its archive: its block and its whole text.
  struct context {
    span block, text;
  };
  struct entry {
    std::string text;
    std::string example;
    std::uint32_t archives = 0;
    std::uint32_t last_archive = 0;  // serial of the archive counted last
    std::uint64_t first_seen = 0;
    text_kind kind = text_kind::description;
    bool file = false;  // a member's content; text is then its name
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint8_t products = 0;
    std::array<product, max_products> seen{};
    // Archives of distinct sources when they were counted, by serial.
    std::array<std::uint32_t, max_sources> sources{};
    std::uint8_t source_count = 0;
    board_mark mark = board_mark::none;  // of the text itself
    bool control = false, common = false;
    // The context in the first archive, and whether every other archive
    // gave the same; the marks, whether every archive had them.
    context where;
    bool block_same = true, text_same = true;
    bool block_marked_all = true, text_marked_all = true;
    std::vector<std::pair<std::string, std::string>> names;  // a file's, by archive
  };
  struct pending {
    std::uint64_t key = 0;
    text_kind kind = text_kind::description;
    std::string text;
    bool kept = true, countable = false, blank = false, frame = false;
    board_mark mark = board_mark::none;
    bool control = false, common = false;
    context where;
    bool file = false;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
  };

  static bool same_product(const product& a, const product& b, std::uint64_t leave_out);
  std::uint32_t root(std::uint32_t serial) const;
  void join(std::uint32_t a, std::uint32_t b) const;
  void add_source(entry& e) const;
  std::size_t source_count(const entry& e) const;
  // Some of the entry's archives are an uploader's.
  bool uploaded_by_a_user(const entry& e) const;
  void set_contexts(text_kind kind);
  void count(const pending& p, const product& mark, std::string_view path);
  void make_room();

  std::size_t capacity_;
  std::unordered_map<std::uint64_t, entry> table_;
  std::uint32_t serial_ = 0;
  std::uint64_t seen_ = 0;
  std::size_t shortfall_ = 0;
  mutable std::vector<std::uint32_t> parent_;  // the sources: a forest over the archives' serials
  std::unordered_map<std::uint32_t, std::uint32_t> uploaders_;  // uid -> first serial
  std::vector<pending> pieces_;                                 // of the current archive
  std::vector<pending> files_;  // of the current archive, at most max_pieces_per_archive
};
