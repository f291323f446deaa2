#include "driver/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "clean/rewrite.h"
#include "platform/fd.h"
#include "platform/file_rule.h"

namespace {

// The file opened by its own name only; why not, when it breaks the rule.
platform::unique_fd open_private(const char* name, int flags, std::string& why) {
  platform::unique_fd fd(::open(name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd) {
    why = name + std::string(" cannot be opened");
  } else if (::fstat(fd.get(), &st) != 0) {
    why = name + std::string(" cannot be examined");
  } else if (auto breach = platform::rule_breach(work_rule, st)) {
    why = name + (" " + *breach);
  } else if ((flags & O_ACCMODE) != O_RDONLY && (st.st_mode & 077) != 0 &&
             ::fchmod(fd.get(), st.st_mode & 0700) != 0) {
    why = name + std::string(" cannot be closed to others");
  } else {
    return fd;
  }
  return platform::unique_fd();
}

}  // namespace

bool read_private_file(const char* name, std::size_t limit, const char* too_long, std::string& text,
                       std::string& why) {
  platform::unique_fd fd = open_private(name, O_RDONLY, why);
  if (!fd) return false;
  // One byte more than the limit tells a file that is too long.
  text.clear();
  char block[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = name + std::string(" cannot be read");
      return false;
    }
    if (n == 0) break;
    text.append(block, static_cast<std::size_t>(n));
    if (text.size() > limit) {
      why = name + (" " + std::string(too_long));
      return false;
    }
  }
  return true;
}

bool write_private_file(const char* name, const char* what, const std::string& text,
                        std::string& why) {
  platform::unique_fd fd = open_private(name, O_WRONLY, why);
  if (!fd) return false;
  if (!platform::write_all(fd.get(), text.data(), text.size()) ||
      ::ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0 || !fd.close()) {
    why = std::string(what) + " cannot be written to " + name;
    return false;
  }
  return true;
}
