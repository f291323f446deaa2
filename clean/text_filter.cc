#include "clean/text_filter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "clean/ascii.h"

// A piece with what the filter knows of it.
struct text_filter::held {
  char bytes[str80::max + 1];
  std::uint8_t len;
  bool line_start;  // it begins a line: the piece before it ended with a line feed
  bool blank;       // a whole line of nothing but spaces and tabs
  bool frame;       // not blank, and no ASCII letter or digit: a frame, a rule, art
  bool tag;         // the entries drop it
  bool block;       // it holds a strip-block text
  bool kept;        // it holds a keep text
  bool dropped;     // what the stages so far have made of it

  std::string_view view() const { return {bytes, len}; }
};

// The pieces a stage holds back, oldest first: a ring that grows as it
// needs to, up to hold_limit pieces.
class text_filter::ring {
 public:
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == hold_limit; }
  std::size_t size() const { return size_; }
  held& operator[](std::size_t i) { return slots_[(head_ + i) % slots_.size()]; }
  void push(const held& h) {
    if (size_ == slots_.size()) grow();
    slots_[(head_ + size_) % slots_.size()] = h;
    ++size_;
  }
  void clear() { head_ = size_ = 0; }

 private:
  void grow() {
    std::vector<held> more(std::min(hold_limit, std::max<std::size_t>(8, slots_.size() * 2)));
    for (std::size_t i = 0; i < size_; ++i) more[i] = (*this)[i];
    slots_ = std::move(more);
    head_ = 0;
  }

  std::vector<held> slots_;
  std::size_t head_ = 0, size_ = 0;
};

text_filter::text_filter(const text_rules& rules, piece_sink& sink, piece_listener* listener)
    : rules_(rules),
      sink_(sink),
      listener_(listener),
      block_(std::make_unique<ring>()),
      frames_(std::make_unique<ring>()),
      blanks_(std::make_unique<ring>()),
      bare_(std::make_unique<ring>()),
      edge_(std::make_unique<ring>()) {}

text_filter::~text_filter() = default;

void text_filter::push(const str80& piece) {
  const std::size_t len = std::min(piece.len, str80::max);
  const bool starts = line_start_;
  line_start_ = len > 0 && piece.bytes[len - 1] == '\n';
  const piece_verdict v = rules_.judge(piece);
  if (!rules_.tidy() && !rules_.has_blocks()) {
    // The tag test alone: nothing is held back.
    const std::string_view p(piece.bytes, len);
    if (v.tag) {
      ++out_.dropped;
      sink_.dropped(p);
    } else if (!sink_.kept(p)) {
      out_.failed = true;
    }
    if (listener_) listener_->piece(rules_.kind(), p, v.tag);
    return;
  }
  // Most pieces show a letter or digit in their first bytes, and that
  // settles both questions.
  bool spaces = true, alnum = false;
  for (std::size_t i = 0; i < len && !(alnum && !spaces); ++i) {
    const auto b = static_cast<unsigned char>(piece.bytes[i]);
    if (b == '\n' && i + 1 == len) break;
    spaces = spaces && (b == ' ' || b == '\t');
    alnum = alnum || is_ascii_alnum(b);
  }
  const bool blank = starts && line_start_ && spaces;
  const bool frame = !blank && !alnum;
  if (!frame && !blank && !rules_.has_blocks() && frames_->empty() && blanks_->empty() &&
      (letter_seen_ || !rules_.empties_bare_frames())) {
    // A piece with a letter or digit and nothing held before it: the stages
    // would pass it straight on, and only their state changes.
    const std::string_view p(piece.bytes, len);
    taking_ = v.tag;
    if (v.tag) {
      region_drop_ = any_drop_ = true;
      ++out_.dropped;
      sink_.dropped(p);
    } else {
      at_start_ = region_drop_ = blank_given_ = false;
      if (!sink_.kept(p)) out_.failed = true;
    }
    if (listener_) listener_->piece(rules_.kind(), p, v.tag);
    return;
  }
  held h;
  std::memcpy(h.bytes, piece.bytes, len);
  h.bytes[len] = '\0';
  h.len = static_cast<std::uint8_t>(len);
  h.line_start = starts;
  h.blank = blank;
  h.frame = frame;
  h.tag = v.tag;
  h.block = v.block;
  h.kept = v.kept;
  h.dropped = v.tag;
  to_blocks(h);
}

// strip-block: a block is the run of lines between blank lines. Its pieces
// wait until a piece marks it, and then go at once but for those that hold
// a keep text, or until it ends unmarked, and then they go as the entries
// judged them.
//
// strip-edge-block: every block is held whole until it ends. A block that
// the edge entries find themselves in is held on, with the blank lines
// after it, until a piece shows that more text follows or the text ends:
// the text's first block goes when more text follows it, a later one when
// none does. A text of that one block stays as it is, since it is all
// there is of the author's.
void text_filter::to_blocks(const held& h) {
  if (!rules_.has_blocks()) return to_frames(h);
  if (h.blank) {
    end_block();
    block_marked_ = block_too_long_ = false;
    if (!edge_->empty() && !edge_->full()) return edge_->push(h);
    pass_held(*edge_, false);
    return to_frames(h);
  }
  if (h.block && !block_marked_) {
    // Text follows what the edge entries found.
    pass_held(*edge_, edge_first_);
    text_seen_ = true;
    block_marked_ = true;
    for (std::size_t i = 0; i < block_->size(); ++i) {
      held& b = (*block_)[i];
      b.dropped = !b.kept;
      to_frames(b);
    }
    block_->clear();
  }
  if (block_marked_) {
    held d = h;
    d.dropped = !h.kept;
    return to_frames(d);
  }
  if (block_->full()) {
    // Too long a block to hold: it goes on as the entries judged it.
    pass_held(*edge_, edge_first_);
    block_too_long_ = true;
    text_seen_ = true;
    pass_held(*block_, false);
  }
  block_->push(h);
}

// A block has ended. The edge entries' blocks that follow one another at the
// start of a text or at its end are held together, so that they go together
// and a second run finds no edge block left; any other block shows that text
// follows what is held.
void text_filter::end_block() {
  if (block_->empty()) return;
  bool edge = rules_.has_edge_blocks() && !block_too_long_;
  if (edge) {
    std::string lines;
    for (std::size_t i = 0; i < block_->size(); ++i) lines += (*block_)[i].view();
    edge = rules_.is_edge_block(lines);
  }
  if (edge && edge_->size() + block_->size() > hold_limit) {
    pass_held(*edge_, false);
    edge = false;
  }
  if (!edge) {
    pass_held(*edge_, edge_first_);
    text_seen_ = true;
    return pass_held(*block_, false);
  }
  if (edge_->empty()) edge_first_ = !text_seen_;
  text_seen_ = true;
  for (std::size_t i = 0; i < block_->size(); ++i) edge_->push((*block_)[i]);
  block_->clear();
}

// Held pieces (a block, or the edge entries' blocks) go on, as the entries
// judged them or, when they are dropped whole, all but the blank lines and
// those that hold a keep text.
void text_filter::pass_held(ring& pieces, bool drop) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    held& b = pieces[i];
    if (drop && !b.blank) b.dropped = !b.kept;
    to_frames(b);
  }
  pieces.clear();
}

// tidy, the frames: a frame next to a dropped piece goes too, and so on
// along a run of frames. A run after a piece that stays waits to see what
// follows it. A piece that continues a line (its line is longer than a
// piece) goes only with the piece before it, so that a line that stays
// never loses its line end.
void text_filter::to_frames(const held& h) {
  if (!rules_.tidy()) return to_sink(h);
  if (h.frame) {
    if (h.dropped || taking_) {
      take_frames();
      held d = h;
      d.dropped = true;
      taking_ = true;
      return to_blanks(d);
    }
    if (frames_->full()) release_frames();
    frames_->push(h);
    return;
  }
  if (h.dropped && !h.blank) {
    take_frames();
  } else {
    release_frames();
  }
  taking_ = h.dropped && !h.blank;
  to_blanks(h);
}

void text_filter::take_frames() {
  bool own_line = false;
  for (std::size_t i = 0; i < frames_->size(); ++i) {
    held& f = (*frames_)[i];
    own_line = own_line || f.line_start;
    f.dropped = own_line;
    to_blanks(f);
  }
  frames_->clear();
}

void text_filter::release_frames() {
  for (std::size_t i = 0; i < frames_->size(); ++i) to_blanks((*frames_)[i]);
  frames_->clear();
}

// tidy, the blank lines: in a run of blank lines and dropped pieces that
// holds a dropped piece, the blank lines close up to one, and to none at
// the start or the end of the text. The run is held from its first piece
// whose fate is open: a blank line before any drop (it stays unless one
// comes), or the first blank line after one (it stays unless the text ends).
void text_filter::to_blanks(const held& h) {
  if (!h.dropped && !h.blank) {
    settle_blanks(false);
    at_start_ = false;
    region_drop_ = blank_given_ = false;
    return to_bare(h);
  }
  region_drop_ = region_drop_ || h.dropped;
  if (region_drop_ && at_start_) {
    // Nothing stays before it: all of it goes.
    for (std::size_t i = 0; i < blanks_->size(); ++i) {
      held& b = (*blanks_)[i];
      b.dropped = true;
      to_bare(b);
    }
    blanks_->clear();
    held d = h;
    d.dropped = true;
    return to_bare(d);
  }
  if (blanks_->empty()) {
    if (h.dropped) return to_bare(h);
    if (region_drop_ && blank_given_) {
      held d = h;
      d.dropped = true;
      return to_bare(d);
    }
  }
  if (blanks_->full()) {
    // Too long a run to wait for its end: it is judged as if a piece that
    // stays followed, and what comes after goes on from there.
    const bool dropping = region_drop_;
    settle_blanks(false);
    at_start_ = false;
    blank_given_ = true;
    region_drop_ = dropping;
    return to_blanks(h);
  }
  blanks_->push(h);
}

void text_filter::settle_blanks(bool at_end) {
  bool given = false;
  for (std::size_t i = 0; i < blanks_->size(); ++i) {
    held& b = (*blanks_)[i];
    if (region_drop_) {
      b.dropped = b.dropped || at_end || given;
      given = given || !b.dropped;
    }
    to_bare(b);
  }
  blanks_->clear();
}

// tidy, archive comments: a comment left with nothing but frames and blank
// lines, once a piece was dropped, goes whole. It is held until its first
// piece with a letter or digit that stays.
void text_filter::to_bare(const held& h) {
  if (!rules_.empties_bare_frames() || letter_seen_) return to_sink(h);
  any_drop_ = any_drop_ || h.dropped;
  if ((!h.dropped && !h.blank && !h.frame) || bare_->full()) {
    letter_seen_ = true;
    for (std::size_t i = 0; i < bare_->size(); ++i) to_sink((*bare_)[i]);
    bare_->clear();
    return to_sink(h);
  }
  bare_->push(h);
}

void text_filter::to_sink(const held& h) {
  if (h.dropped) {
    ++out_.dropped;
    sink_.dropped(h.view());
  } else if (!sink_.kept(h.view())) {
    out_.failed = true;
  }
  if (listener_) listener_->piece(rules_.kind(), h.view(), h.dropped);
}

text_outcome text_filter::end() {
  if (rules_.tidy() || rules_.has_blocks()) {
    end_block();
    // What the edge entries found and no text followed was the last block,
    // unless it was the first as well.
    pass_held(*edge_, !edge_first_);
    release_frames();
    settle_blanks(true);
    const bool bare = !letter_seen_ && any_drop_;
    for (std::size_t i = 0; i < bare_->size(); ++i) {
      held& b = (*bare_)[i];
      b.dropped = b.dropped || bare;
      to_sink(b);
    }
    bare_->clear();
  }
  out_.changed = out_.dropped > 0;
  text_outcome done = out_;
  out_ = {};
  line_start_ = true;
  block_marked_ = taking_ = region_drop_ = blank_given_ = letter_seen_ = any_drop_ = false;
  text_seen_ = block_too_long_ = edge_first_ = false;
  at_start_ = true;
  return done;
}

namespace {

// The pieces that stay, into a string, each line feed as CR LF.
class text_into_string : public piece_sink {
 public:
  explicit text_into_string(std::string& out) : out_(out) {}
  bool kept(std::string_view piece) override {
    for (char c : piece) {
      if (c == '\n') out_ += '\r';
      out_ += c;
    }
    return true;
  }

 private:
  std::string& out_;
};

}  // namespace

cleaned_text clean_text(std::string_view text, const text_rules& rules, bool keep_after_eof,
                        bool untouched, piece_listener* listener) {
  const std::size_t eof = std::min(text.find('\x1a'), text.size());
  cleaned_text out;
  text_into_string into(out.bytes);
  text_filter filter(rules, into, listener);
  str80 piece;
  for (char c : text.substr(0, eof)) {
    if (c == '\r') continue;
    piece.bytes[piece.len++] = c;
    if (c == '\n' || piece.len == str80::max) {
      piece.bytes[piece.len] = '\0';
      filter.push(piece);
      piece.len = 0;
    }
  }
  if (piece.len > 0) {
    piece.bytes[piece.len] = '\0';
    filter.push(piece);
  }
  out.outcome = filter.end();
  if (keep_after_eof) out.bytes += text.substr(eof);
  if (out.outcome.dropped == 0 && (untouched || rules.untouched())) out.bytes = text;
  out.outcome.changed = out.bytes != text;
  return out;
}
