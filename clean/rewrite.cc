#include "clean/rewrite.h"

#include "platform/keyboard.h"

namespace {

bool read_piece(platform::text_reader& in, str80& piece) {
  piece.len = in.read_piece(piece.bytes, str80::max);
  piece.bytes[piece.len] = '\0';
  return piece.len > 0;
}

}  // namespace

bool get_stamp(rewrite_frame& f) { return platform::get_file_stamp(diz_name, f.stamp, work_rule); }

bool copy_pass(rewrite_frame&) {
  platform::text_reader diz;
  platform::text_writer tmp;
  if (!diz.open(diz_name, work_rule, work_file_max) || !tmp.open(tmp_name, work_rule)) return false;
  // The scratch file holds every piece, so where the pieces fall does not
  // change what it holds: the text goes across a block at a time.
  platform::copy_text(diz, tmp);
  bool read_ok = diz.close();
  bool write_ok = tmp.close();
  return read_ok && write_ok;
}

bool filter_pass(rewrite_frame& f) {
  // The scratch file is opened first: if it cannot be read, the description
  // is not emptied.
  platform::text_reader tmp;
  if (!tmp.open(tmp_name, work_rule, work_file_max) || !f.diz.open(diz_name, work_rule))
    return false;
  while (read_piece(tmp, f.piece)) {
    if (f.tags.is_soiled(f.piece)) {
      if (f.dropped) f.dropped(f.piece);
      continue;
    }
    if (!f.diz.write(f.piece.bytes, f.piece.len)) break;
  }
  return tmp.close() && !f.diz.failed();
}

void wait_key() { platform::read_key(); }

bool close_diz(rewrite_frame& f) { return !f.diz.is_open() || f.diz.close(); }

bool set_stamp(rewrite_frame& f) { return platform::set_file_stamp(diz_name, f.stamp, work_rule); }
