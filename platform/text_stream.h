#pragma once

#include <cstddef>

#include "platform/fd.h"

namespace platform {

// Text files with the MS-DOS conventions: carriage returns are dropped and
// 1Ah ends the text on reading; each line feed goes out as CR LF on writing
// and nothing is appended. Both streams move data in blocks of 512 bytes.
constexpr std::size_t text_block = 512;

// Opens refuse symbolic links and anything but regular files, so that a
// planted link or FIFO named like a work file is never read or written.
class text_reader {
 public:
  // Opens an existing file for reading; false when it cannot be opened.
  bool open(const char* path);

  // Reads one piece into buf: bytes up to and including the next line feed,
  // at most max of them, carriage returns not counted. Returns the number of
  // bytes read, 0 when the text has ended (or a read failed: see failed()).
  std::size_t read_piece(char* buf, std::size_t max);

  bool failed() const { return failed_; }
  bool close();

 private:
  bool fill();

  unique_fd fd_;
  char block_[text_block];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

class text_writer {
 public:
  // Opens for writing: an existing file is rewritten in place (same inode,
  // same permission bits) and cut to what was written when the stream is
  // closed; a new one is created with 0666 less the umask. A file that has
  // other names as well (hard links) is refused. Writing over the blocks the
  // file already has, instead of emptying it first, keeps a journalling file
  // system from flushing the work files each time an archiver syncs the disk.
  bool open(const char* path);

  // Writes the bytes, each line feed as CR LF. False once any write failed.
  bool write(const char* data, std::size_t len);

  bool is_open() const { return static_cast<bool>(fd_); }
  bool failed() const { return failed_; }

  // Writes out the buffered bytes and closes; false when anything written
  // through this stream failed to reach the file.
  bool close();

 private:
  bool put(const char* data, std::size_t len);
  bool flush();

  unique_fd fd_;
  char block_[text_block];
  std::size_t len_ = 0;
  bool failed_ = false;
};

}  // namespace platform
