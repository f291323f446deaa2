#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "clean/piece.h"
#include "clean/text_rules.h"

// What became of one text.
struct text_outcome {
  bool failed = false;      // it could not be read or written whole: it stays as it was
  std::size_t dropped = 0;  // pieces left out
  bool changed = false;     // its bytes are not what they were
};

// Where the filter sends the pieces of a text, each once and in the order
// of the text: the ones that stay to kept, the ones left out to dropped.
class piece_sink {
 public:
  virtual ~piece_sink() = default;
  // False when the piece could not be written.
  virtual bool kept(std::string_view piece) = 0;
  virtual void dropped(std::string_view) {}
};

// Who else hears of each piece as the filter judged it, such as a listing
// of what a run would drop.
class piece_listener {
 public:
  virtual ~piece_listener() = default;
  virtual void piece(text_kind kind, std::string_view piece, bool dropped) = 0;
};

// The one filter for every text, a description, an archive comment or a
// loose description: fed its pieces one by one, told when the text ends.
// Each piece is judged by the rules of its kind of text. Where the rules
// need to see what follows a piece (tidy, for the frames and blank lines
// next to a dropped piece; strip-block, for the rest of a block), the
// filter holds it back only as long as that, and never more than
// `hold_limit` pieces at a stage: a longer run of blank lines, frames, a
// block or a comment's frames is judged in parts of that length, so that a
// description of many megabytes streams through in fixed memory.
class text_filter {
 public:
  static constexpr std::size_t hold_limit = 2048;

  text_filter(const text_rules& rules, piece_sink& sink, piece_listener* listener = nullptr);
  ~text_filter();

  void push(const str80& piece);
  // The text has ended: what is held back goes to the sink.
  text_outcome end();

  struct held;
  class ring;

 private:
  void to_blocks(const held& h);
  void to_frames(const held& h);
  void to_blanks(const held& h);
  void to_bare(const held& h);
  void to_sink(const held& h);

  void end_block();
  void pass_held(ring& pieces, bool drop);
  void take_frames();
  void release_frames();
  void settle_blanks(bool at_end);

  const text_rules& rules_;
  piece_sink& sink_;
  piece_listener* listener_;
  bool line_start_ = true;
  text_outcome out_;

  // strip-block: the current block's pieces while no piece has marked it.
  bool block_marked_ = false;
  // strip-edge-block: a piece has gone on before the current block (it is
  // not the text's first); the current block is too long to be judged
  // whole; the ended block that the edge entries found, with the blank
  // lines after it, while it may be the text's last.
  bool text_seen_ = false, block_too_long_ = false, edge_first_ = false;
  // tidy: frames after a piece that stayed; whether the piece before was dropped.
  bool taking_ = false;
  // tidy: a run of blank lines and dropped pieces, from its first piece whose
  // fate is open.
  bool at_start_ = true, region_drop_ = false, blank_given_ = false;
  // tidy, comments: everything up to the first piece with a letter or digit.
  bool letter_seen_ = false, any_drop_ = false;
  std::unique_ptr<ring> block_, frames_, blanks_, bare_, edge_;
};

// Cleans a text held in memory with the rules of its kind, as a description
// is cleaned: read in pieces by the MS-DOS text rules (carriage returns
// dropped, the text ended at a 1Ah, cut after each line feed and every 79
// bytes), the pieces that stay written with each line feed as CR LF. A 1Ah
// and whatever follows it (the record of an ANSI drawing's details, say) is
// kept after the cleaned text when `keep_after_eof` (an archive comment's
// length is stored, and nothing of it is to be lost). A text that loses no
// piece is given back byte for byte when the rules keep untouched texts, or
// when `untouched` is set (an archive comment always is).
struct cleaned_text {
  std::string bytes;
  text_outcome outcome;
};
cleaned_text clean_text(std::string_view text, const text_rules& rules, bool keep_after_eof,
                        bool untouched, piece_listener* listener = nullptr);
