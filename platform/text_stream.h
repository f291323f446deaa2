#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "platform/fd.h"
#include "platform/file_rule.h"

namespace platform {

// Text files with the MS-DOS conventions: carriage returns are dropped and
// 1Ah ends the text on reading; each line feed goes out as CR LF on writing
// and nothing is appended. Both streams move data in host blocks of this
// size: large enough that a description of many megabytes costs few system
// calls, small enough that the three streams of a rewrite stay a few hundred
// kilobytes. How the blocks fall never changes a piece.
constexpr std::size_t text_block = 64 * 1024;

// Opens refuse symbolic links and anything but regular files, so that a
// planted link or FIFO named like a work file is never read or written, and
// whatever else the file rule asks (platform/file_rule.h), checked on the
// descriptor that is then used.
class text_writer;

class text_reader {
 public:
  // Opens an existing file for reading; false when it cannot be opened, does
  // not meet the rule, or is larger than max_bytes. A file that grows past
  // max_bytes while it is read fails the read there (see failed()).
  bool open(const char* path, file_rule rule = file_rule::regular,
            std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

  // Reads one piece into buf: bytes up to and including the next line feed,
  // at most max of them, carriage returns not counted. Returns the number of
  // bytes read, 0 when the text has ended (or a read failed: see failed()).
  std::size_t read_piece(char* buf, std::size_t max);

  bool failed() const { return failed_; }
  bool close();

 private:
  friend bool copy_text(text_reader& in, text_writer& out, bool* altered);
  bool fill();

  unique_fd fd_;
  std::uint64_t left_ = 0;  // bytes the file may still give
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  char block_[text_block];
};

class text_writer {
 public:
  // Opens for writing: an existing file is rewritten in place (same inode,
  // same permission bits) and cut to what was written when the stream is
  // closed; a new one is created with 0666 less the umask. A file that has
  // other names as well (hard links) is refused. Writing over the blocks the
  // file already has, instead of emptying it first, keeps a journalling file
  // system from flushing the work files each time an archiver syncs the disk.
  // Under the private rule a new file is created with 0600, and an existing
  // one loses any permission bits it gave its group or others.
  bool open(const char* path, file_rule rule = file_rule::regular);

  // Writes the bytes, each line feed as CR LF. False once any write failed.
  bool write(const char* data, std::size_t len);

  bool is_open() const { return static_cast<bool>(fd_); }
  bool failed() const { return failed_; }

  // Writes out the buffered bytes and closes; false when anything written
  // through this stream failed to reach the file.
  bool close();

 private:
  friend bool copy_text(text_reader& in, text_writer& out, bool* altered);
  bool put(const char* data, std::size_t len);
  bool spill();
  bool flush();

  unique_fd fd_;
  std::size_t len_ = 0;
  bool failed_ = false;
  // Room for one block and the CR of a line end that falls on its last byte.
  char block_[text_block + 1];
};

// Copies the rest of the text of in to out: the same bytes as reading it
// piece by piece and writing every piece, but a block at a time. False when
// a read or a write failed. When `altered` is given, it is set to whether
// the copy differs from the bytes read: a carriage return dropped, one
// given to a bare line feed, or the text ended at a 1Ah.
bool copy_text(text_reader& in, text_writer& out, bool* altered = nullptr);

}  // namespace platform
