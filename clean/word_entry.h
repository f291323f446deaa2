#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The entries that the tag test and the rules around it work with, as a
// sysop's word file gives them or as they are built in.
//
// strip and keep drop or keep the piece that holds the text, anywhere;
// strip-word and keep-word only where it stands as a whole word; strip-block
// drops the whole block (the lines between blank lines) that holds a piece
// with the text, but for its pieces that hold a keep text; strip-pattern and
// keep-pattern are regular expressions that drop or keep a piece as strip
// and keep do; strip-edge-block is a regular expression that drops the
// first or the last block of a text when it finds itself in that block's
// lines (a board's box or an upload processor's stamp put before or after
// the author's text).
enum class word_kind {
  strip,
  keep,
  strip_word,
  keep_word,
  strip_block,
  strip_pattern,
  keep_pattern,
  strip_edge_block
};

// Where an entry applies: descriptions, archive comments, or both.
enum class section { all, descriptions, comments };

// The two kinds of text an archive gives the rules.
enum class text_kind { description, comment };

struct word_entry {
  word_kind kind;
  std::string text;  // CP437 bytes, or for a pattern its UTF-8 as written
  section where = section::all;
  std::size_t line = 0;  // in its word file, counted from 1; 0 for a built-in one

  bool operator==(const word_entry&) const = default;
};

// Whether the entry applies to that kind of text.
constexpr bool applies_to(const word_entry& e, text_kind kind) {
  return e.where == section::all ||
         (e.where == section::descriptions) == (kind == text_kind::description);
}

// The limits of a word file: more entries than this, or a longer text,
// refuse it. No piece is longer than a text may be.
inline constexpr std::size_t max_entries = 4096;
inline constexpr std::size_t max_text = 79;

// The built-in entries: the strip words and the keep words, matched
// anywhere, in every kind of text.
std::vector<word_entry> builtin_entries();
