#include "temp_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "failure.h"
#include "platform/error_text.h"
#include "printable.h"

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

}  // namespace archiver
