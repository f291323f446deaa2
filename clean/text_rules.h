#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clean/member_rules.h"
#include "clean/pattern_set.h"
#include "clean/piece.h"
#include "clean/tag_set.h"
#include "clean/word_entry.h"

// The settings of a word file that change how a text is rewritten, beyond
// which pieces are tags.
struct rule_settings {
  // A frame, rule or piece of art (a piece with no ASCII letter or digit)
  // next to a dropped piece goes with it; the blank lines around what was
  // dropped close up; a comment left with only frames and blank lines goes.
  bool tidy = false;
  // A text that loses no piece keeps its bytes (its line ends, its 1Ah and
  // what follows), and an archive whose texts all stay so is not rewritten.
  bool untouched = false;
};

// What the entries say of one piece.
struct piece_verdict {
  bool tag = false;    // it is dropped for itself: a strip entry and no keep entry
  bool block = false;  // it holds a strip-block text: its block goes
  bool kept = false;   // it holds a keep text: it stays, whatever its block does
};

// The rules for one kind of text, compiled once before the first archive:
// the entries that apply to it, patterns included, and the settings.
class text_rules {
 public:
  // The built-in entries and no settings: the rewrite as it always was.
  text_rules();

  piece_verdict judge(const str80& piece) const;

  bool tidy() const { return settings_.tidy; }
  bool untouched() const { return settings_.untouched; }
  bool has_blocks() const { return has_blocks_; }
  bool has_edge_blocks() const { return !edge_patterns_.empty(); }
  // The lines of a text's first or last block, with their line feeds: the
  // strip-edge-block entries find themselves in them.
  bool is_edge_block(std::string_view lines) const { return edge_patterns_.matches_lines(lines); }
  // A text left with nothing but frames and blank lines once a piece went
  // is emptied: archive comments, under tidy.
  bool empties_bare_frames() const { return settings_.tidy && kind_ == text_kind::comment; }
  text_kind kind() const { return kind_; }

 private:
  friend struct rules_compiler;

  text_kind kind_ = text_kind::description;
  rule_settings settings_;
  tag_set tags_;  // every entry but the patterns
  pattern_set strip_patterns_, keep_patterns_, edge_patterns_;
  bool has_blocks_ = false;
};

// The rules of a run: one value for each kind of text, whether archive
// comments are cleaned at all, and which members an archive loses and which
// others are descriptions.
struct run_rules {
  text_rules description, comment;
  bool comments = false;
  member_rules members;

  const text_rules& of(text_kind kind) const {
    return kind == text_kind::description ? description : comment;
  }
};

// What keeps an entry from being compiled (a bad pattern), and its line.
struct rules_error {
  std::size_t line;
  std::string what;
};

// Compiles the entries (each applying where its section says) and the
// settings into the rules of a run. Gives the first bad entry instead, and
// then out is not to be used.
std::optional<rules_error> compile_rules(const std::vector<word_entry>& entries,
                                         const rule_settings& settings, bool comments,
                                         run_rules& out);
