#include "zip_common.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/error_text.h"

namespace archiver {

namespace {

// The named temporary file to remove should a signal end the program. Only
// one exists at a time; the handler reads it only after `live` says it is
// complete, and uses only async-signal-safe calls.
struct pending_temp {
  volatile std::sig_atomic_t live = 0;
  int dirfd = AT_FDCWD;
  char name[NAME_MAX + 1] = {};
};
pending_temp pending;

extern "C" void remove_pending_and_reraise(int sig) {
  std::atomic_signal_fence(std::memory_order_acquire);
  if (pending.live) unlinkat(pending.dirfd, pending.name, 0);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Every signal whose default ends the program and that a handler may catch,
// except the ones a fault in the program itself raises.
constexpr int fatal_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM, SIGUSR1,
                                 SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR};

void watch_signals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : fatal_signals) {
    struct sigaction old = {};
    // Only signals left at their default: one the parent set to be ignored
    // stays ignored (a file size limit with SIGXFSZ ignored is then an
    // ordinary write error), and a handler someone in this process already
    // installed stays in charge.
    if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
        old.sa_handler != SIG_DFL)
      continue;
    struct sigaction sa = {};
    sa.sa_handler = remove_pending_and_reraise;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

void set_pending(int dirfd, const std::string& name) {
  pending.live = 0;
  std::atomic_signal_fence(std::memory_order_release);
  pending.dirfd = dirfd;
  std::size_t n = std::min(name.size(), sizeof pending.name - 1);
  std::memcpy(pending.name, name.data(), n);
  pending.name[n] = '\0';
  std::atomic_signal_fence(std::memory_order_release);
  pending.live = 1;
}

void clear_pending() {
  pending.live = 0;
  std::atomic_signal_fence(std::memory_order_release);
}

constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t random_chars = 10;

// The hidden name's part before its random characters.
std::string hidden_stem(std::string_view prefix) {
  // A long prefix is cut so that the name stays within NAME_MAX.
  return "." + std::string(prefix.substr(0, NAME_MAX - 2 - random_chars)) + ".";
}

std::string hidden_name(std::string_view prefix) {
  unsigned char bytes[random_chars];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno("cannot get random bytes for a temporary name");
    }
    got += static_cast<std::size_t>(n);
  }
  std::string name = hidden_stem(prefix);
  for (unsigned char b : bytes) name += alphabet[b % (sizeof alphabet - 1)];
  return name;
}

// What a program inherits that would make it misbehave: SIGCHLD ignored
// (so a wait for a child fails), and closed standard handles (so the next
// file opened would become one, and output meant for the terminal would go
// into it).
void settle_inherited_state() {
  std::signal(SIGCHLD, SIG_DFL);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

}  // namespace

std::string temp_name(std::string_view prefix, std::uint64_t key) {
  std::string name = hidden_stem(prefix);
  for (std::size_t i = 0; i < random_chars; ++i, key /= sizeof alphabet - 1)
    name += alphabet[key % (sizeof alphabet - 1)];
  return name;
}

bool is_temp_name(std::string_view name, std::string_view prefix) {
  const std::string stem = hidden_stem(prefix);
  if (name.size() != stem.size() + random_chars || !name.starts_with(stem)) return false;
  name.remove_prefix(stem.size());
  return name.find_first_not_of(std::string_view(alphabet, sizeof alphabet - 1)) ==
         std::string_view::npos;
}

void fail_errno(const std::string& message) {
  int saved = errno;
  throw failure(message + ": " + std::strerror(saved));
}

namespace {

// The words of the options, one by one.
std::vector<std::string_view> words_of(std::string_view options) {
  std::vector<std::string_view> words;
  while (!options.empty()) {
    const std::size_t space = options.find(' ');
    words.push_back(options.substr(0, space));
    options.remove_prefix(space == std::string_view::npos ? options.size() : space + 1);
  }
  return words;
}

// The command whose options the line begins with and whose operands it
// then holds, exactly.
const command* command_of(int argc, char** argv, std::span<const command> commands) {
  for (const command& c : commands) {
    const std::vector<std::string_view> options = words_of(c.options);
    const std::size_t operands = words_of(c.operands).size();
    if (static_cast<std::size_t>(argc) != 1 + options.size() + 1 + operands) continue;
    if (std::equal(options.begin(), options.end(), argv + 1)) return &c;
  }
  return nullptr;
}

}  // namespace

int run_command(int argc, char** argv, std::span<const command> commands) {
  settle_inherited_state();
  std::string_view argv0 = (argc > 0 && argv[0] && *argv[0]) ? argv[0] : "archiver";
  if (auto slash = argv0.rfind('/'); slash != std::string_view::npos && slash + 1 < argv0.size())
    argv0.remove_prefix(slash + 1);
  const std::string program = printable(argv0);
  auto usage = [&](const command& c) {
    return program + " " + std::string(c.options) + " ARCHIVE " + std::string(c.operands);
  };
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    for (const command& c : commands) {
      std::printf("%s %s\n%.*s\n", &c == commands.data() ? "usage:" : "   or:", usage(c).c_str(),
                  static_cast<int>(c.summary.size()), c.summary.data());
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("%s (dizscrub) %s\n", program.c_str(), DIZSCRUB_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  const command* c = command_of(argc, argv, commands);
  if (!c) {
    std::string forms;
    for (const command& each : commands) forms += (forms.empty() ? "" : " | ") + usage(each);
    std::fprintf(stderr, "%s: usage: %s\n", program.c_str(), forms.c_str());
    return 2;
  }
  try {
    const std::size_t skip = 1 + words_of(c->options).size();
    c->job(std::span<char* const>(argv + skip, static_cast<std::size_t>(argc) - skip));
  } catch (const failure& e) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
    return e.status();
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

unique_fd open_regular_file(const char* path, struct stat& st, std::string_view outcome) {
  return open_regular_file_at(AT_FDCWD, path, printable(path), st, outcome);
}

unique_fd open_regular_file_at(int dirfd, const char* name, const std::string& shown,
                               struct stat& st, std::string_view outcome) {
  // O_NONBLOCK keeps a FIFO from stalling the open; it has no effect on the
  // regular files that get past the check below.
  unique_fd fd(openat(dirfd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
  if (!fd) {
    if (errno == ELOOP) throw failure(shown + ": is a symbolic link, " + std::string(outcome));
    fail_errno(shown);
  }
  if (fstat(fd.get(), &st) != 0) fail_errno(shown);
  if (S_ISDIR(st.st_mode)) throw failure(shown + ": is a directory");
  if (!S_ISREG(st.st_mode)) throw failure(shown + ": not a regular file");
  if (st.st_nlink > 1)
    throw failure(shown + ": has " + std::to_string(st.st_nlink) + " names (hard links), " +
                  std::string(outcome));
  int fl = fcntl(fd.get(), F_GETFL);
  if (fl >= 0) fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

temp_file::temp_file(int dirfd, std::string_view prefix, mode_t mode, std::string what)
    : dirfd_(dirfd), prefix_(prefix) {
  watch_signals();
  auto refuse = [&](int error) {
    throw failure("cannot write " + what + ": " + platform::error_text(error));
  };
  // Without /proc the nameless file could not be given a name at the end.
  if (access("/proc/self/fd", X_OK) == 0) {
    fd_ = unique_fd(openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (fd_) return;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) refuse(errno);
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = hidden_name(prefix_);
    int fd = openat(dirfd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      refuse(errno);
    }
    set_pending(dirfd, name);
    fd_ = unique_fd(fd);
    name_ = std::move(name);
    return;
  }
  refuse(EEXIST);
}

temp_file::~temp_file() {
  fd_.reset();
  if (!name_.empty()) {
    unlinkat(dirfd_, name_.c_str(), 0);
    clear_pending();
  }
}

void temp_file::give_hidden_name(const std::string& first) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd_.get());
  for (int attempt = 0; name_.empty(); ++attempt) {
    std::string name = attempt == 0 && !first.empty() ? first : hidden_name(prefix_);
    if (linkat(AT_FDCWD, proc.c_str(), dirfd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      set_pending(dirfd_, name);
      name_ = std::move(name);
    } else if (errno != EEXIST || attempt >= 100) {
      fail_errno("cannot name the temporary file");
    }
  }
}

void temp_file::replace(const char* target, const std::string& first) {
  if (name_.empty()) give_hidden_name(first);
  if (renameat(dirfd_, name_.c_str(), dirfd_, target) != 0)
    fail_errno("cannot rename the temporary file to " + printable(target));
  name_.clear();
  clear_pending();
}

void temp_file::place(const char* target) {
  // A named temporary file can only be renamed, which is one step as well.
  if (!name_.empty()) return replace(target);
  const std::string proc = "/proc/self/fd/" + std::to_string(fd_.get());
  // Whatever appears under the name between the removal and the link is
  // removed in turn; only a name that keeps coming back ends in a failure.
  for (int attempt = 0;; ++attempt) {
    if (unlinkat(dirfd_, target, 0) != 0 && errno != ENOENT)
      fail_errno("cannot replace " + printable(target));
    if (linkat(AT_FDCWD, proc.c_str(), dirfd_, target, AT_SYMLINK_FOLLOW) == 0) return;
    if (errno != EEXIST || attempt >= 10) fail_errno("cannot write " + printable(target));
  }
}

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

namespace {

// The extended attributes of the old file, access lists among them, set on
// the new one. Those in the user and system name spaces must come over;
// security and trusted ones only where the runner may set them.
void carry_xattrs(int old_fd, int new_fd) {
  ssize_t len = flistxattr(old_fd, nullptr, 0);
  if (len < 0) {
    if (errno == ENOTSUP || errno == ENOSYS) return;
    fail_errno("cannot list the archive's extended attributes");
  }
  std::vector<char> names(static_cast<std::size_t>(len));
  len = flistxattr(old_fd, names.data(), names.size());
  if (len < 0) fail_errno("cannot list the archive's extended attributes");
  names.resize(static_cast<std::size_t>(len));
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    ssize_t vlen = fgetxattr(old_fd, name, nullptr, 0);
    if (vlen < 0) fail_errno(std::string("cannot read extended attribute ") + name);
    value.resize(static_cast<std::size_t>(vlen));
    vlen = fgetxattr(old_fd, name, value.data(), value.size());
    if (vlen < 0) fail_errno(std::string("cannot read extended attribute ") + name);
    if (fsetxattr(new_fd, name, value.data(), static_cast<std::size_t>(vlen), 0) != 0) {
      bool must = std::strncmp(name, "user.", 5) == 0 || std::strncmp(name, "system.", 7) == 0;
      if (must || (errno != EPERM && errno != EACCES && errno != ENOTSUP))
        fail_errno(std::string("cannot keep extended attribute ") + name);
    }
  }
}

// A file made in a directory with a default access list gets that list as
// its own, which can let in a group the old archive kept out: it goes, and
// carry_xattrs gives an archive with a list of its own that one back, so
// the new archive has exactly the old one's list, or none.
void drop_inherited_access_list(int new_fd) {
  if (fremovexattr(new_fd, "system.posix_acl_access") != 0 && errno != ENODATA && errno != ENOTSUP)
    fail_errno("cannot remove the access list the new archive took from its directory");
}

}  // namespace

void carry_attributes(int old_fd, const struct stat& old_st, int new_fd) {
  struct stat now;
  if (fstat(new_fd, &now) != 0) fail_errno("cannot read the new file's status");
  // Owner and group where the runner may give them. Failing the owner, the
  // group, which may be what shares the archive among the board's keepers;
  // an archive that would keep neither is left as it was.
  if (now.st_uid != old_st.st_uid || now.st_gid != old_st.st_gid) {
    if (fchown(new_fd, old_st.st_uid, old_st.st_gid) != 0 &&
        fchown(new_fd, static_cast<uid_t>(-1), old_st.st_gid) != 0 && now.st_uid != old_st.st_uid)
      throw failure("cannot keep the archive's owner or its group, not changed");
  }
  // The set-user-ID and set-group-ID bits give whoever runs the file the
  // rights of its owner and group; under another owner or group they would
  // give other rights than the archive's owner gave.
  if (fstat(new_fd, &now) != 0) fail_errno("cannot read the new file's status");
  mode_t mode = old_st.st_mode & 07777;
  if (now.st_uid != old_st.st_uid || now.st_gid != old_st.st_gid) mode &= ~(S_ISUID | S_ISGID);
  drop_inherited_access_list(new_fd);
  if (fchmod(new_fd, mode) != 0) fail_errno("cannot set the new file's mode");
  carry_xattrs(old_fd, new_fd);
  const struct timespec times[2] = {old_st.st_atim, old_st.st_mtim};
  if (futimens(new_fd, times) != 0) fail_errno("cannot set the new file's times");
}

}  // namespace archiver
