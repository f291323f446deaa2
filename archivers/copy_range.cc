#include "copy_range.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "failure.h"

namespace archiver {

void write_at(int fd, const void* data, std::size_t len, std::uint64_t pos) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = pwrite(fd, p, len, static_cast<off_t>(pos));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail_errno("cannot write the new file");
    p += n;
    len -= static_cast<std::size_t>(n);
    pos += static_cast<std::uint64_t>(n);
  }
}

namespace {

// Copies a stretch that holds data throughout.
void copy_data(int in, std::uint64_t in_pos, int out, std::uint64_t out_pos, std::uint64_t len) {
  bool in_kernel = true;
  while (len > 0 && in_kernel) {
    loff_t from = static_cast<loff_t>(in_pos), to = static_cast<loff_t>(out_pos);
    std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(len, 1u << 30));
    ssize_t n = copy_file_range(in, &from, out, &to, chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                  errno == EBADF)) {
      in_kernel = false;
      break;
    }
    if (n < 0) fail_errno("cannot copy into the new file");
    if (n == 0) throw failure("the archive got shorter while it was copied");
    in_pos += static_cast<std::uint64_t>(n);
    out_pos += static_cast<std::uint64_t>(n);
    len -= static_cast<std::uint64_t>(n);
  }
  std::vector<char> buf(len > 0 ? 1024 * 1024 : 0);
  while (len > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(len, buf.size()));
    ssize_t n = pread(in, buf.data(), want, static_cast<off_t>(in_pos));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_errno("cannot read the archive");
    if (n == 0) throw failure("the archive got shorter while it was copied");
    write_at(out, buf.data(), static_cast<std::size_t>(n), out_pos);
    in_pos += static_cast<std::uint64_t>(n);
    out_pos += static_cast<std::uint64_t>(n);
    len -= static_cast<std::uint64_t>(n);
  }
}

}  // namespace

void copy_range(int in, std::uint64_t in_pos, int out, std::uint64_t out_pos, std::uint64_t len) {
  // A hole in the old file is left a hole in the new one: it is skipped,
  // and the new file's next write lies past it. A sparse archive then takes
  // no more room when rewritten than it did before.
  const std::uint64_t end = in_pos + len;
  while (in_pos < end) {
    off_t data = lseek(in, static_cast<off_t>(in_pos), SEEK_DATA);
    if (data < 0 && errno == ENXIO) return;  // nothing but a hole up to the end of the file
    if (data < 0) return copy_data(in, in_pos, out, out_pos, end - in_pos);
    const std::uint64_t from = std::min<std::uint64_t>(static_cast<std::uint64_t>(data), end);
    out_pos += from - in_pos;
    in_pos = from;
    if (in_pos == end) return;
    off_t hole = lseek(in, static_cast<off_t>(in_pos), SEEK_HOLE);
    const std::uint64_t to =
        hole < 0 ? end : std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), end);
    copy_data(in, in_pos, out, out_pos, to - in_pos);
    out_pos += to - in_pos;
    in_pos = to;
  }
}

}  // namespace archiver
