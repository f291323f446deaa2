#include "platform/file_rewrite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_text.h"
#include "platform/file_attributes.h"
#include "platform/file_rule.h"

namespace platform {
namespace {

std::string failed_to(const char* what) { return what + (": " + error_text(errno)); }

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A name beside the file that nobody else's file is likely to bear:
// ".NAME.dizscrub-rewrite." and ten random letters and digits.
std::string hidden_name(const std::string& base) {
  static constexpr char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[10] = {};
  std::size_t got = 0;
  while (got < sizeof random) {
    const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  std::string name = "." + base + ".dizscrub-rewrite.";
  for (unsigned char r : random) name += digits[r % (sizeof digits - 1)];
  return name;
}

// The new file, beside the old one: made without a name where the file
// system allows, so that a failure or a kill before the rename leaves
// nothing behind; otherwise under a hidden name, removed when it does not
// take the old file's place.
class new_file {
 public:
  new_file(int dir, const std::string& base) : dir_(dir), base_(base) {
    fd_ = unique_fd(::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    for (int attempt = 0; !fd_ && attempt < 100; ++attempt) {
      std::string name = hidden_name(base);
      fd_ = unique_fd(::openat(dir, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600));
      if (fd_) name_ = std::move(name);
      if (errno != EEXIST) break;
    }
  }
  ~new_file() {
    if (!name_.empty()) ::unlinkat(dir_, name_.c_str(), 0);
  }
  new_file(const new_file&) = delete;
  new_file& operator=(const new_file&) = delete;

  int fd() const { return fd_.get(); }

  // Renames the new file over the old one, giving it a hidden name first
  // when it has none.
  bool put_in_place() {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_.get());
    for (int attempt = 0; name_.empty(); ++attempt) {
      std::string name = hidden_name(base_);
      if (::linkat(AT_FDCWD, proc.c_str(), dir_, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        name_ = std::move(name);
      else if (errno != EEXIST || attempt >= 100)
        return false;
    }
    if (::renameat(dir_, name_.c_str(), dir_, base_.c_str()) != 0) return false;
    name_.clear();
    return true;
  }

 private:
  int dir_;
  std::string base_;
  unique_fd fd_;
  std::string name_;
};

// Gives the new file the old one's attributes; why not, when it cannot.
std::optional<std::string> give_attributes(int old_fd, const struct stat& old_st, int fd) {
  const std::optional<attribute_fault> f = platform::carry_attributes(old_fd, old_st, fd);
  if (!f) return std::nullopt;
  errno = f->error;
  switch (f->at) {
    case attribute_fault::status:
      return failed_to("cannot examine its new version");
    case attribute_fault::owner:
      return "cannot keep its owner or its group";
    case attribute_fault::access_list:
      return failed_to("cannot drop the access list its new version took from the directory");
    case attribute_fault::mode:
      return failed_to("cannot keep its mode");
    case attribute_fault::xattrs:
      return failed_to(f->xattr_why.c_str());
    case attribute_fault::times:
      break;
  }
  return failed_to("cannot keep its date and time");
}

}  // namespace

std::optional<std::string> file_rewrite::take(int dir, const std::string& name,
                                              std::uint64_t max_bytes) {
  base_ = name;
  dir_ = unique_fd(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  if (!dir_) return failed_to("cannot hold its directory");
  fd_ = unique_fd(
      ::openat(dir_.get(), base_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd_) {
    if (errno == ELOOP) return "is a symbolic link";
    return failed_to("cannot be opened");
  }
  if (::fstat(fd_.get(), &st_) != 0) return failed_to("cannot be examined");
  if (auto why = rule_breach(file_rule::regular, st_)) return why;
  if (st_.st_nlink != 1)
    return "has " + std::to_string(st_.st_nlink) + " names (hard links), so it is not changed";
  if (static_cast<std::uint64_t>(st_.st_size) > max_bytes)
    return "is larger than a description may be";
  if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK ? "is locked by another program" : failed_to("cannot be locked");
  return std::nullopt;
}

bool file_rewrite::read(std::string& bytes) const {
  bytes.assign(static_cast<std::size_t>(st_.st_size), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n =
        ::pread(fd_.get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  // A file that grew while it was read is not the one that was judged.
  char more;
  return ::pread(fd_.get(), &more, 1, static_cast<off_t>(got)) == 0;
}

std::optional<std::string> file_rewrite::replace(std::string_view bytes) const {
  new_file out(dir_.get(), base_);
  if (out.fd() < 0) return failed_to("cannot be written in its directory");
  if (!write_all(out.fd(), bytes.data(), bytes.size()))
    return failed_to("cannot be written in full");
  if (auto why = give_attributes(fd_.get(), st_, out.fd())) return why;
  if (::fsync(out.fd()) != 0) return failed_to("cannot be flushed");
  // Someone who replaced or changed the file meanwhile keeps their version.
  struct stat now;
  if (::fstatat(dir_.get(), base_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      now.st_dev != st_.st_dev || now.st_ino != st_.st_ino)
    return "was replaced while it was cleaned";
  if (::fstat(fd_.get(), &now) != 0 || now.st_size != st_.st_size ||
      !same_time(now.st_mtim, st_.st_mtim) || !same_time(now.st_ctim, st_.st_ctim))
    return "was changed by another program while it was cleaned";
  if (!out.put_in_place()) return failed_to("cannot take the place of the old version");
  return std::nullopt;
}

}  // namespace platform
