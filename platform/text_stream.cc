#include "platform/text_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/lanes.h"

namespace platform {
namespace {

constexpr char cr = '\r';
constexpr char lf = '\n';
constexpr char eof_mark = 0x1a;

// Opens without following a final symbolic link and without blocking on a
// FIFO or device, then accepts only a file that meets the rule. The rule is
// checked on the descriptor, so it holds for the file that is used, whatever
// stood under the name a moment before.
unique_fd open_checked(const char* path, int flags, file_rule rule, struct stat& st) {
  unique_fd fd(::open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, create_mode(rule)));
  if (!fd) return fd;
  if (::fstat(fd.get(), &st) != 0 || !meets(rule, st)) return unique_fd();
  int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return unique_fd();
  return fd;
}

// The index of the first carriage return, line feed or 1Ah in p[0, n), or n.
std::size_t find_special(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const bytes16 v = load16(p + i);
    bytes16 hit = (bytes16)(v == static_cast<unsigned char>(cr)) |
                  (bytes16)(v == static_cast<unsigned char>(lf)) |
                  (bytes16)(v == static_cast<unsigned char>(eof_mark));
    if (unsigned bits = lane_bits(hit)) return i + static_cast<std::size_t>(std::countr_zero(bits));
  }
  for (; i < n; ++i) {
    char c = p[i];
    if (c == cr || c == lf || c == eof_mark) return i;
  }
  return n;
}

}  // namespace

bool text_reader::open(const char* path, file_rule rule, std::uint64_t max_bytes) {
  struct stat st;
  fd_ = open_checked(path, O_RDONLY, rule, st);
  if (fd_ && static_cast<std::uint64_t>(st.st_size) > max_bytes) fd_.reset();
  left_ = max_bytes;
  pos_ = len_ = 0;
  ended_ = false;
  failed_ = !fd_;
  return static_cast<bool>(fd_);
}

bool text_reader::fill() {
  if (ended_ || !fd_) return false;
  for (;;) {
    ssize_t n = ::read(fd_.get(), block_, sizeof block_);
    if (n > 0 && static_cast<std::uint64_t>(n) > left_) {
      // The file grew past its bound after it was opened.
      failed_ = ended_ = true;
      return false;
    }
    if (n > 0) {
      left_ -= static_cast<std::uint64_t>(n);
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
    std::size_t i = find_special(p, n);
    std::memcpy(buf + got, p, i);
    got += i;
    pos_ += i;
    if (i == n) continue;
    char c = block_[pos_++];
    if (c == cr) {
      // The common line end, CR LF, ends the piece at once.
      if (pos_ < len_ && block_[pos_] == lf) {
        ++pos_;
        buf[got++] = lf;
        break;
      }
      continue;
    }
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

bool text_writer::open(const char* path, file_rule rule) {
  // A file that is a second name of some other file (a hard link) is not
  // written.
  struct stat st;
  fd_ = open_checked(path, O_WRONLY | O_CREAT, rule, st);
  if (fd_ && st.st_nlink != 1) fd_.reset();
  // A private file made readable to others earlier is closed to them before
  // it takes any new text.
  if (fd_ && rule == file_rule::private_file && (st.st_mode & 077) != 0 &&
      ::fchmod(fd_.get(), st.st_mode & 0700) != 0)
    fd_.reset();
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
    if (len_ >= text_block && !spill()) return false;
    std::size_t n = std::min(len, text_block - len_);
    std::memcpy(block_ + len_, data, n);
    len_ += n;
    data += n;
    len -= n;
  }
  return true;
}

bool text_writer::spill() {
  // Full blocks go out whole; a byte that a line end put past the block
  // moves to the start of the next.
  std::size_t over = len_ - text_block;
  len_ = text_block;
  if (!flush()) return false;
  if (over > 0) block_[len_++] = block_[text_block];
  return true;
}

bool text_writer::write(const char* data, std::size_t len) {
  if (!fd_ || failed_) {
    failed_ = true;
    return false;
  }
  while (len > 0) {
    if (len_ >= text_block && !spill()) return false;
    std::size_t n = std::min(len, text_block - len_);
    const char* nl = static_cast<const char*>(std::memchr(data, lf, n));
    std::size_t plain = nl ? static_cast<std::size_t>(nl - data) : n;
    std::memcpy(block_ + len_, data, plain);
    len_ += plain;
    data += plain;
    len -= plain;
    if (nl) {
      block_[len_++] = cr;
      block_[len_++] = lf;
      ++data;
      --len;
    }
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

bool copy_text(text_reader& in, text_writer& out, bool* altered) {
  bool changed = false;
  if (!out.fd_ || out.failed_) {
    out.failed_ = true;
    if (altered) *altered = false;
    return false;
  }
  // The text's bytes go out as they are, except that a carriage return is
  // dropped and a line feed gets one: so a CR LF, the common line end, is
  // carried unchanged, and only a lone CR, a bare LF or the 1Ah stops a run
  // of bytes that goes across in one copy. A CR that ends a block may begin
  // a CR LF that the next block ends.
  bool cr_at_block_end = false;
  while (in.pos_ < in.len_ || in.fill()) {
    const char* p = in.block_ + in.pos_;
    const std::size_t n = in.len_ - in.pos_;
    if (cr_at_block_end) {
      cr_at_block_end = false;
      changed = changed || p[0] != lf;
      if (p[0] == lf) {
        // The pair goes out as it came.
        if (!out.put("\r\n", 2)) return false;
        ++in.pos_;
        continue;
      }
    }
    std::size_t run = 0, stop;
    for (;;) {
      stop = run + find_special(p + run, n - run);
      if (stop + 1 < n && p[stop] == cr && p[stop + 1] == lf) {
        run = stop + 2;
        continue;
      }
      break;
    }
    if (!out.put(p, stop)) return false;
    in.pos_ += stop;
    if (stop == n) continue;
    const char c = p[stop];
    ++in.pos_;
    if (c == cr && stop + 1 == n) {
      cr_at_block_end = true;
      continue;
    }
    changed = true;
    if (c == eof_mark) {
      in.ended_ = true;
      in.pos_ = in.len_;
      break;
    }
    if (c == lf && !out.put("\r\n", 2)) return false;
    // a carriage return alone is dropped
  }
  if (altered) *altered = changed || cr_at_block_end;
  return !in.failed_;
}

}  // namespace platform
