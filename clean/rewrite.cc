#include "clean/rewrite.h"

#include "platform/archive_marks.h"
#include "platform/keyboard.h"

namespace {

bool read_piece(platform::text_reader& in, str80& piece) {
  piece.len = in.read_piece(piece.bytes, str80::max);
  piece.bytes[piece.len] = '\0';
  return piece.len > 0;
}

// Whether the work file, as it now stands, passes the extractor's test for
// a description: a text, not an archive. What the rewrite writes is held to
// the same test as what it was given, since dropping carriage returns,
// writing CR LF and ending the text at a 1Ah can turn a text that passed
// into one that would not (a CR before an ARJ mark, a line feed before an
// LHA method, an end record followed by 1Ah).
bool holds_text(const char* name) {
  auto ends = platform::read_file_ends(name, platform::archive_head, platform::archive_tail);
  return ends && !platform::looks_like_archive(*ends);
}

// Empties the description and the scratch file after a rewrite that would
// have left an archive in either: the next run refuses to start over a work
// file that holds one, and no upload may stop the runs that follow.
void refuse_as_archive(rewrite_frame& f) {
  f.output_was_archive = true;
  for (const char* name : {diz_name, tmp_name}) {
    platform::text_writer empty;
    if (empty.open(name, work_rule)) empty.close();
  }
}

}  // namespace

bool get_stamp(rewrite_frame& f) { return platform::get_file_stamp(diz_name, f.stamp, work_rule); }

bool copy_pass(rewrite_frame& f) {
  platform::text_reader diz;
  platform::text_writer tmp;
  f.copy_altered = false;
  if (!diz.open(diz_name, work_rule, work_file_max) || !tmp.open(tmp_name, work_rule)) return false;
  // The scratch file holds every piece, so where the pieces fall does not
  // change what it holds: the text goes across a block at a time.
  platform::copy_text(diz, tmp, &f.copy_altered);
  bool read_ok = diz.close();
  bool write_ok = tmp.close();
  if (!read_ok || !write_ok) return false;
  if (holds_text(tmp_name)) return true;
  refuse_as_archive(f);
  return false;
}

namespace {

// The new description. Where untouched texts keep their bytes, it is left
// alone until the first piece goes; then it is emptied and the pieces kept
// so far are written first, read again from the scratch file, which holds
// them in the same pieces.
class description_out : public piece_sink {
 public:
  description_out(rewrite_frame& f, bool wait) : f_(f), waiting_(wait) {}

  bool open() { return waiting_ || f_.diz.open(diz_name, work_rule); }

  bool kept(std::string_view piece) override {
    if (waiting_) {
      ++kept_before_;
      return true;
    }
    return f_.diz.write(piece.data(), piece.size());
  }

  void dropped(std::string_view) override {
    if (!waiting_) return;
    waiting_ = false;
    platform::text_reader again;
    str80 p;
    bool ok = again.open(tmp_name, work_rule, work_file_max) && f_.diz.open(diz_name, work_rule);
    for (std::size_t k = 0; ok && k < kept_before_; ++k)
      ok = read_piece(again, p) && f_.diz.write(p.bytes, p.len);
    ok = again.close() && ok;
    failed_ = !ok;
  }

  bool failed() const { return failed_ || (!waiting_ && f_.diz.failed()); }

 private:
  rewrite_frame& f_;
  bool waiting_;
  std::size_t kept_before_ = 0;
  bool failed_ = false;
};

}  // namespace

text_outcome filter_pass(rewrite_frame& f, const text_rules& rules, piece_listener* listener) {
  // The scratch file is opened first: if it cannot be read, the description
  // is not emptied.
  platform::text_reader tmp;
  description_out out(f, rules.untouched());
  text_outcome o;
  if (!tmp.open(tmp_name, work_rule, work_file_max) || !out.open()) {
    o.failed = true;
    return o;
  }
  text_filter filter(rules, out, listener);
  while (read_piece(tmp, f.piece)) filter.push(f.piece);
  o = filter.end();
  o.failed = !tmp.close() || o.failed || out.failed();
  o.changed = o.dropped > 0 || (!rules.untouched() && f.copy_altered);
  return o;
}

void wait_key() { platform::read_key(); }

bool close_diz(rewrite_frame& f) {
  if (!f.diz.is_open()) return true;
  if (!f.diz.close()) return false;
  if (holds_text(diz_name)) return true;
  refuse_as_archive(f);
  return false;
}

bool set_stamp(rewrite_frame& f) { return platform::set_file_stamp(diz_name, f.stamp, work_rule); }
