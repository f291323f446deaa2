/*
 * Gathers the text in one piece buffer and copies the pieces that stay to a second string, so the
 * original is still at hand when nothing was dropped.
 */
#include "clean/comment_clean.h"

#include <cstring>

cleaned_comment clean_comment(std::string_view comment, const tag_set& tags,
                              const std::function<void(const str80&)>& dropped) {
  // Without a 1Ah, find gives npos, and min turns it into the full length, leaving kept_as_is
  // empty.
  const std::size_t end = std::min(comment.find('\x1a'), comment.size());
  const std::string_view text = comment.substr(0, end), kept_as_is = comment.substr(end);
  cleaned_comment out;
  std::string cleaned;
  str80 piece;
  auto end_piece = [&] {
    piece.bytes[piece.len] = '\0';
    if (tags.is_soiled(piece)) {
      ++out.dropped;
      if (dropped) dropped(piece);
    } else {
      for (char c : piece.view()) {
        if (c == '\n') cleaned += '\r';
        cleaned += c;
      }
    }
    piece.len = 0;
  };
  for (char c : text) {
    if (c == '\r') continue;
    piece.bytes[piece.len++] = c;
    // A line of exactly 79 bytes is cut before its line feed, which then makes a piece of its own.
    if (c == '\n' || piece.len == str80::max) end_piece();
  }
  if (piece.len > 0) end_piece();
  if (out.dropped == 0) {
    out.bytes = comment;
  } else {
    out.bytes = std::move(cleaned);
    out.bytes += kept_as_is;
  }
  return out;
}
