#include "platform/text_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr char cr = '\r';
constexpr char lf = '\n';
constexpr char eof_mark = 0x1a;

// Opens without following a final symbolic link and without blocking on a
// FIFO or device, then accepts regular files only.
unique_fd open_regular(const char* path, int flags, mode_t mode, struct stat& st) {
  unique_fd fd(::open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!fd) return fd;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return unique_fd();
  int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return unique_fd();
  return fd;
}

}  // namespace

bool text_reader::open(const char* path) {
  struct stat st;
  fd_ = open_regular(path, O_RDONLY, 0, st);
  pos_ = len_ = 0;
  ended_ = false;
  failed_ = !fd_;
  return static_cast<bool>(fd_);
}

bool text_reader::fill() {
  if (ended_ || !fd_) return false;
  for (;;) {
    ssize_t n = ::read(fd_.get(), block_, sizeof block_);
    if (n > 0) {
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed_ = true;
    ended_ = true;
    return false;
  }
}

std::size_t text_reader::read_piece(char* buf, std::size_t max) {
  std::size_t got = 0;
  while (got < max) {
    if (pos_ == len_ && !fill()) break;
    // Plain bytes go across in one copy; only the three bytes with a
    // meaning of their own stop it.
    const char* p = block_ + pos_;
    std::size_t n = std::min(len_ - pos_, max - got);
    std::size_t i = 0;
    while (i < n) {
      unsigned char c = static_cast<unsigned char>(p[i]);
      if (c <= static_cast<unsigned char>(eof_mark) && (c == cr || c == lf || c == eof_mark)) break;
      ++i;
    }
    std::memcpy(buf + got, p, i);
    got += i;
    pos_ += i;
    if (i == n) continue;
    char c = block_[pos_++];
    if (c == cr) continue;
    if (c == eof_mark) {
      ended_ = true;
      pos_ = len_;
      break;
    }
    buf[got++] = c;  // the line feed ends the piece
    break;
  }
  return got;
}

bool text_reader::close() {
  bool ok = fd_.close() && !failed_;
  return ok;
}

bool text_writer::open(const char* path) {
  // A work file that is a second name of some other file (a hard link) is
  // not written.
  struct stat st;
  fd_ = open_regular(path, O_WRONLY | O_CREAT, 0666, st);
  if (fd_ && st.st_nlink != 1) fd_.reset();
  len_ = 0;
  failed_ = !fd_;
  return static_cast<bool>(fd_);
}

bool text_writer::flush() {
  if (!failed_ && len_ > 0) failed_ = !write_all(fd_.get(), block_, len_);
  len_ = 0;
  return !failed_;
}

bool text_writer::put(const char* data, std::size_t len) {
  while (len > 0) {
    if (len_ == sizeof block_ && !flush()) return false;
    std::size_t n = std::min(len, sizeof block_ - len_);
    std::memcpy(block_ + len_, data, n);
    len_ += n;
    data += n;
    len -= n;
  }
  return true;
}

bool text_writer::write(const char* data, std::size_t len) {
  if (!fd_ || failed_) {
    failed_ = true;
    return false;
  }
  const char* end = data + len;
  while (data < end) {
    const char* nl = static_cast<const char*>(std::memchr(data, lf, end - data));
    const char* stop = nl ? nl : end;
    if (!put(data, stop - data)) return false;
    if (!nl) break;
    if (!put("\r\n", 2)) return false;
    data = nl + 1;
  }
  return true;
}

bool text_writer::close() {
  if (!fd_) return false;
  bool ok = flush();
  // The old text beyond the new goes now, whether or not every block got
  // through: the file holds exactly what was written to it.
  const off_t written = ::lseek(fd_.get(), 0, SEEK_CUR);
  ok = written >= 0 && ::ftruncate(fd_.get(), written) == 0 && ok;
  ok = fd_.close() && ok;
  return ok;
}

}  // namespace platform
