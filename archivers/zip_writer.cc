#include "zip_writer.h"

#include <fcntl.h>

#include <algorithm>

#include "copy_range.h"

namespace zip {

namespace {

// The disk gets the new archive's data while the rest is still being
// copied, so the flush before the rename has little left to wait for.
constexpr std::uint64_t writeback_chunk = 8 * 1024 * 1024;

}  // namespace

archive_writer::archive_writer(int fd, std::size_t buffer) : fd_(fd) { buf_.reserve(buffer); }

void archive_writer::put(const unsigned char* data, std::size_t len) {
  if (buf_.size() + len > buf_.capacity()) flush();
  if (len > buf_.capacity()) {
    archiver::write_at(fd_, data, len, pos_);
    pos_ += len;
    return;
  }
  buf_.insert(buf_.end(), data, data + len);
}

void archive_writer::copy(int in, std::uint64_t from, std::uint64_t len) {
  flush();
  while (len > 0) {
    const std::uint64_t n = std::min(len, writeback_chunk);
    archiver::copy_range(in, from, fd_, pos_, n);
    from += n;
    pos_ += n;
    len -= n;
    start_writeback();
  }
}

void archive_writer::skip(std::uint64_t len) {
  flush();
  pos_ += len;
}

void archive_writer::flush() {
  archiver::write_at(fd_, buf_.data(), buf_.size(), pos_);
  pos_ += buf_.size();
  buf_.clear();
}

void archive_writer::start_writeback() {
  if (pos_ - written_back_ < writeback_chunk) return;
  // Only a hint: where the kernel can't, the final fsync does it all.
  sync_file_range(fd_, static_cast<off_t>(written_back_), static_cast<off_t>(pos_ - written_back_),
                  SYNC_FILE_RANGE_WRITE);
  written_back_ = pos_;
}

}  // namespace zip
