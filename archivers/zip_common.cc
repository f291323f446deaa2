#include "zip_common.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

namespace archiver {

namespace {

// Reads and writes go through buffers of this size: few system calls for the
// bulk copy of members, in a fixed, small amount of memory.
constexpr std::size_t buffer_size = 1024 * 1024;
// Smallest read-ahead, used after a seek (headers, the central directory).
constexpr std::size_t min_readahead = 4096;
// Dirty data is handed to the disk in pieces of this size while the archive
// is still being written, so the final fsync has little left to wait for.
constexpr zip_uint64_t writeback_chunk = 8 * 1024 * 1024;

// The temporary file to remove should a signal end the program. Only one
// exists at a time; the handler only uses async-signal-safe calls.
struct pending_temp {
  volatile std::sig_atomic_t live = 0;
  int dirfd = AT_FDCWD;
  char name[64] = {};
};
pending_temp pending;

extern "C" void remove_pending_and_reraise(int sig) {
  if (pending.live) unlinkat(pending.dirfd, pending.name, 0);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void watch_signals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
    struct sigaction sa = {};
    sa.sa_handler = remove_pending_and_reraise;
    sigemptyset(&sa.sa_mask);
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

std::string random_suffix() {
  static constexpr char alphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[10];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno("cannot get random bytes for a temporary name");
    }
    got += static_cast<std::size_t>(n);
  }
  std::string suffix;
  for (unsigned char b : bytes) suffix += alphabet[b % (sizeof alphabet - 1)];
  return suffix;
}

bool write_all(int fd, const unsigned char* data, std::size_t len, zip_uint64_t offset) {
  while (len > 0) {
    ssize_t n = pwrite(fd, data, len, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    len -= static_cast<std::size_t>(n);
    offset += static_cast<zip_uint64_t>(n);
  }
  return true;
}

}  // namespace

void fail_errno(const std::string& message) {
  int saved = errno;
  throw failure(message + ": " + std::strerror(saved), saved);
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7f) ? '?' : c;
  }
  return out;
}

std::string program_name(const char* argv0) {
  std::string_view name = (argv0 && *argv0) ? argv0 : "archiver";
  if (auto slash = name.rfind('/'); slash != std::string_view::npos && slash + 1 < name.size())
    name.remove_prefix(slash + 1);
  return printable(name);
}

int run_command(int argc, char** argv, std::string_view option,
                void (*job)(const char* archive, const char* name)) {
  const std::string program = program_name(argc > 0 ? argv[0] : nullptr);
  if (argc != 4 || std::string_view(argv[1]) != option) {
    std::fprintf(stderr, "%s: usage: %s %s ARCHIVE NAME\n", program.c_str(), program.c_str(),
                 std::string(option).c_str());
    return 2;
  }
  try {
    job(argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

void check_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
    throw failure(printable(name) + ": not a plain file name");
}

unique_fd& unique_fd::operator=(unique_fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

unique_fd::~unique_fd() { reset(); }

int unique_fd::release() { return std::exchange(fd_, -1); }

void unique_fd::reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

unique_fd open_regular_file(const char* path, bool follow_links, struct stat& st) {
  // O_NONBLOCK keeps a FIFO from stalling the open; it has no effect on the
  // regular files that get past the check below.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW);
  unique_fd fd(open(path, flags));
  if (fd.get() < 0) {
    if (errno == ELOOP && !follow_links)
      throw failure(printable(path) + ": is a symbolic link, not followed");
    fail_errno(printable(path));
  }
  if (fstat(fd.get(), &st) != 0) fail_errno(printable(path));
  if (S_ISDIR(st.st_mode)) throw failure(printable(path) + ": is a directory");
  if (!S_ISREG(st.st_mode)) throw failure(printable(path) + ": not a regular file");
  int fl = fcntl(fd.get(), F_GETFL);
  if (fl >= 0) fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

temp_file::temp_file(int dirfd, std::string_view prefix, mode_t mode) : dirfd_(dirfd) {
  watch_signals();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "." + std::string(prefix) + "." + random_suffix();
    int fd = openat(dirfd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      fail_errno("cannot create a temporary file");
    }
    fd_ = unique_fd(fd);
    name_ = std::move(name);
    live_ = true;
    pending.live = 0;
    pending.dirfd = dirfd;
    std::memcpy(pending.name, name_.c_str(), std::min(name_.size() + 1, sizeof pending.name));
    pending.name[sizeof pending.name - 1] = '\0';
    pending.live = 1;
    return;
  }
  throw failure("cannot create a temporary file: no free name");
}

temp_file::~temp_file() { discard(); }

void temp_file::rename_to(const char* target) {
  if (renameat(dirfd_, name_.c_str(), dirfd_, target) != 0)
    fail_errno("cannot rename the temporary file to " + printable(target));
  live_ = false;
  pending.live = 0;
}

void temp_file::discard() {
  fd_.reset();
  if (live_) {
    unlinkat(dirfd_, name_.c_str(), 0);
    live_ = false;
    pending.live = 0;
  }
}

file_source::file_source(int fd, const struct stat& st)
    : fd_(fd), st_(st), size_(static_cast<zip_uint64_t>(st.st_size)) {
  zip_error_init(&error_);
}

file_source::~file_source() { zip_error_fini(&error_); }

void file_source::allow_rewrite(int dirfd, std::string base) {
  writable_ = true;
  dirfd_ = dirfd;
  base_ = std::move(base);
}

zip_source_t* file_source::make_source() {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_function_create(&file_source::callback, this, &error);
  if (!src) {
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw failure(message);
  }
  zip_error_fini(&error);
  return src;
}

zip_int64_t file_source::callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  return static_cast<file_source*>(state)->handle(data, len, cmd);
}

zip_int64_t file_source::fail(int zip_code, int sys_code) {
  zip_error_set(&error_, zip_code, sys_code);
  return -1;
}

zip_int64_t file_source::handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      pos_ = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return read(data, len);
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
      if (!st) return -1;
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      st->size = size_;
      st->mtime = st_.st_mtime;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&error_, data, len);
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SEEK: {
      zip_int64_t to = zip_source_seek_compute_offset(pos_, size_, data, len, &error_);
      if (to < 0) return -1;
      pos_ = static_cast<zip_uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(pos_);
    case ZIP_SOURCE_ACCEPT_EMPTY:
      // A zero-byte file is not an empty archive.
      return 0;
    case ZIP_SOURCE_SUPPORTS: {
      zip_int64_t supported =
          ZIP_SOURCE_SUPPORTS_SEEKABLE | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY);
      if (writable_)
        supported |= ZIP_SOURCE_SUPPORTS_WRITABLE |
                     ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_BEGIN_WRITE_CLONING);
      return supported;
    }
    case ZIP_SOURCE_BEGIN_WRITE:
      return begin_write(0);
    case ZIP_SOURCE_BEGIN_WRITE_CLONING:
      // libzip passes the length of the unchanged start of the archive.
      return begin_write(len);
    case ZIP_SOURCE_WRITE:
      return write(data, len);
    case ZIP_SOURCE_SEEK_WRITE: {
      if (!temp_) return fail(ZIP_ER_INTERNAL, 0);
      if (!flush()) return -1;
      zip_int64_t to = zip_source_seek_compute_offset(wpos_, wsize_, data, len, &error_);
      if (to < 0) return -1;
      wpos_ = wbuf_start_ = static_cast<zip_uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(wpos_);
    case ZIP_SOURCE_COMMIT_WRITE:
      return commit();
    case ZIP_SOURCE_ROLLBACK_WRITE:
      temp_.reset();
      wbuf_.clear();
      return 0;
    case ZIP_SOURCE_REMOVE:
      // Only an archive left without members would be removed; the adder
      // never leaves one, and no archive is deleted behind the sysop's back.
      return fail(ZIP_ER_REMOVE, EPERM);
    default:
      return fail(ZIP_ER_OPNOTSUPP, 0);
  }
}

zip_int64_t file_source::read(void* data, zip_uint64_t len) {
  if (pos_ >= size_ || len == 0) return 0;
  len = std::min(len, size_ - pos_);
  unsigned char* out = static_cast<unsigned char*>(data);
  zip_uint64_t done = 0;
  while (done < len) {
    zip_uint64_t at = pos_ + done;
    if (at >= rbuf_start_ && at < rbuf_start_ + rbuf_len_) {
      zip_uint64_t n = std::min(len - done, rbuf_start_ + rbuf_len_ - at);
      std::memcpy(out + done, rbuf_.data() + (at - rbuf_start_), n);
      done += n;
      continue;
    }
    // Continuing where the buffer ended doubles the read-ahead; anything
    // else starts small again.
    bool sequential = rbuf_len_ > 0 && at == rbuf_start_ + rbuf_len_;
    readahead_ = sequential ? std::min<zip_uint64_t>(readahead_ * 2, buffer_size) : min_readahead;
    zip_uint64_t want = std::max(readahead_, std::min<zip_uint64_t>(len - done, buffer_size));
    want = std::min(want, size_ - at);
    if (rbuf_.size() < want) rbuf_.resize(std::max<std::size_t>(want, min_readahead));
    ssize_t n;
    do {
      n = pread(fd_, rbuf_.data(), want, static_cast<off_t>(at));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fail(ZIP_ER_READ, errno);
    if (n == 0) {
      problem_ = "the file shrank while being read";
      return fail(ZIP_ER_EOF, 0);
    }
    rbuf_start_ = at;
    rbuf_len_ = static_cast<zip_uint64_t>(n);
  }
  pos_ += done;
  return static_cast<zip_int64_t>(done);
}

zip_int64_t file_source::begin_write(zip_uint64_t keep) {
  if (!writable_) return fail(ZIP_ER_RDONLY, 0);
  if (keep > size_) return fail(ZIP_ER_INVAL, 0);
  try {
    temp_ = std::make_unique<temp_file>(dirfd_, "rewriting", 0600);
  } catch (const failure& e) {
    return fail(ZIP_ER_TMPOPEN, e.sys_error());
  }
  wbuf_.clear();
  wbuf_.reserve(buffer_size);
  wpos_ = wsize_ = wbuf_start_ = writeback_done_ = 0;
  if (keep > 0 && !copy_prefix(keep)) {
    int saved = errno;
    temp_.reset();
    return fail(ZIP_ER_WRITE, saved);
  }
  wpos_ = wsize_ = wbuf_start_ = keep;
  return 0;
}

// The members before the first changed one stay where they are: copy them
// within the kernel, falling back to reading and writing where the file
// system can't.
bool file_source::copy_prefix(zip_uint64_t len) {
  loff_t in = 0, out = 0;
  bool kernel_copy = true;
  while (static_cast<zip_uint64_t>(out) < len) {
    std::size_t chunk = static_cast<std::size_t>(
        std::min<zip_uint64_t>(len - static_cast<zip_uint64_t>(out), writeback_chunk));
    ssize_t n = -1;
    if (kernel_copy) {
      n = copy_file_range(fd_, &in, temp_->fd(), &out, chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                    errno == EPERM)) {
        kernel_copy = false;
        continue;
      }
      if (n < 0) return false;
    } else {
      if (rbuf_.size() < buffer_size) rbuf_.resize(buffer_size);
      rbuf_len_ = 0;  // the buffer is reused here; its contents are stale
      n = pread(fd_, rbuf_.data(), std::min(chunk, buffer_size), in);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n > 0 && !write_all(temp_->fd(), rbuf_.data(), static_cast<std::size_t>(n),
                              static_cast<zip_uint64_t>(out)))
        return false;
      in += n;
      out += n;
    }
    if (n == 0) {
      errno = EIO;  // the archive shrank while being copied
      return false;
    }
    start_writeback(static_cast<zip_uint64_t>(out));
  }
  return true;
}

zip_int64_t file_source::write(const void* data, zip_uint64_t len) {
  if (!temp_) return fail(ZIP_ER_INTERNAL, 0);
  const unsigned char* in = static_cast<const unsigned char*>(data);
  zip_uint64_t done = 0;
  while (done < len) {
    if (wbuf_.size() == buffer_size && !flush()) return -1;
    std::size_t n =
        static_cast<std::size_t>(std::min<zip_uint64_t>(len - done, buffer_size - wbuf_.size()));
    wbuf_.insert(wbuf_.end(), in + done, in + done + n);
    done += n;
    wpos_ += n;
    wsize_ = std::max(wsize_, wpos_);
  }
  return static_cast<zip_int64_t>(len);
}

bool file_source::flush() {
  if (wbuf_.empty()) return true;
  if (!write_all(temp_->fd(), wbuf_.data(), wbuf_.size(), wbuf_start_)) {
    fail(ZIP_ER_WRITE, errno);
    return false;
  }
  wbuf_start_ += wbuf_.size();
  wbuf_.clear();
  start_writeback(wbuf_start_);
  return true;
}

// Asks the kernel to start writing out what has been written up to `end`,
// without waiting; purely an optimisation, so errors are left to fsync.
void file_source::start_writeback(zip_uint64_t end) {
  if (end < writeback_done_ + writeback_chunk) return;
  sync_file_range(temp_->fd(), static_cast<off_t>(writeback_done_),
                  static_cast<off_t>(end - writeback_done_), SYNC_FILE_RANGE_WRITE);
  writeback_done_ = end;
}

zip_int64_t file_source::commit() {
  if (!temp_) return fail(ZIP_ER_INTERNAL, 0);
  if (!flush()) return -1;
  int tfd = temp_->fd();
  // The archive keeps its owner where allowed, its permission bits and its
  // times: a file area's listing must not change because a description was
  // cleaned. Set-id bits are dropped if the owner could not be kept.
  mode_t mode = st_.st_mode & 07777;
  if (fchown(tfd, st_.st_uid, st_.st_gid) != 0) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  if (fchmod(tfd, mode) != 0) return fail(ZIP_ER_WRITE, errno);
  const struct timespec times[2] = {st_.st_atim, st_.st_mtim};
  if (futimens(tfd, times) != 0) return fail(ZIP_ER_WRITE, errno);
  if (fsync(tfd) != 0) return fail(ZIP_ER_WRITE, errno);

  // Don't replace a file that took the archive's name after it was opened.
  struct stat now;
  if (fstatat(dirfd_, base_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
    return fail(ZIP_ER_RENAME, errno);
  if (now.st_dev != st_.st_dev || now.st_ino != st_.st_ino) {
    problem_ = "another file took the archive's name while it was being rewritten";
    return fail(ZIP_ER_RENAME, EEXIST);
  }

  try {
    temp_->rename_to(base_.c_str());
  } catch (const failure& e) {
    return fail(ZIP_ER_RENAME, e.sys_error());
  }
  temp_.reset();
  // The rename itself must survive a power loss too.
  if (fsync(dirfd_) != 0) return fail(ZIP_ER_WRITE, errno);
  return 0;
}

zip_ptr open_archive(file_source& source, const char* path) {
  zip_source_t* src = source.make_source();
  zip_error_t error;
  zip_error_init(&error);
  zip_t* za = zip_open_from_source(src, ZIP_CHECKCONS, &error);
  if (!za) {
    zip_source_free(src);
    std::string message = zip_error_code_zip(&error) == ZIP_ER_NOZIP
                              ? std::string("not a ZIP archive")
                              : std::string(zip_error_strerror(&error));
    zip_error_fini(&error);
    throw failure(printable(path) + ": " + message);
  }
  zip_error_fini(&error);
  return zip_ptr(za);
}

std::string zip_message(zip_t* za) { return zip_error_strerror(zip_get_error(za)); }

std::optional<zip_uint64_t> find_member(zip_t* za, std::string_view name) {
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
  zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* stored = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!stored) continue;
    std::string_view candidate(stored);
    if (candidate.size() != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k)
      same = lower(static_cast<unsigned char>(candidate[k])) ==
             lower(static_cast<unsigned char>(name[k]));
    if (same) return static_cast<zip_uint64_t>(i);
  }
  return std::nullopt;
}

bool is_special_member(zip_t* za, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
  // MS-DOS attribute bits live in the low byte everywhere; 0x10 marks a
  // directory.
  if (attributes & 0x10) return true;
  switch (opsys) {
    case ZIP_OPSYS_UNIX:
    case ZIP_OPSYS_OS_X:
    case ZIP_OPSYS_BEOS:
    case ZIP_OPSYS_ATARI_ST: {
      mode_t type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
      return type != 0 && type != S_IFREG;
    }
    default:
      return false;
  }
}

}  // namespace archiver
