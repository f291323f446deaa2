/*
 * Reads and writes private work files through open_private, which opens a file that must already
 * exist and checks it before any byte is used. Each function reports failure as false with a
 * sentence in why, except that a refusal by the line callback leaves why to the callback. The
 * descriptors close themselves on every return.
 */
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
  // O_NOFOLLOW refuses a symbolic link as the last part of the name, and O_NONBLOCK keeps a FIFO
  // from stalling the open. The rule is then checked on the open descriptor, so it holds for the
  // very file that is used.
  platform::unique_fd fd(::open(name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd) {
    why = name + std::string(" cannot be opened");
  } else if (::fstat(fd.get(), &st) != 0) {
    why = name + std::string(" cannot be examined");
  } else if (auto breach = platform::rule_breach(work_rule, st)) {
    // Permissions are narrowed only for writing: mode 0644 becomes 0600 before new text goes in.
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
  switch (platform::read_all(fd.get(), text, limit)) {
    case platform::read_end::whole:
      return true;
    case platform::read_end::failed:
      why = name + std::string(" cannot be read");
      return false;
    case platform::read_end::too_long:
      why = name + (" " + std::string(too_long));
      return false;
  }
  return false;
}

bool read_private_lines(const char* name, std::size_t max_line, const char* too_long,
                        const char* unended, const std::function<bool(std::string_view)>& line,
                        std::string& why) {
  platform::unique_fd fd = open_private(name, O_RDONLY, why);
  if (!fd) return false;
  std::string held;  // the start of a line that the last block cut
  char block[16384];
  for (;;) {
    const ssize_t n = platform::read_some(fd.get(), block, sizeof block);
    if (n < 0) {
      why = name + std::string(" cannot be read");
      return false;
    }
    if (n == 0) break;
    std::string_view rest(block, static_cast<std::size_t>(n));
    for (std::size_t lf; (lf = rest.find('\n')) != std::string_view::npos;) {
      std::string_view whole = rest.substr(0, lf);
      if (!held.empty()) {
        // If one block ends in "abc" and the next starts with "de\n", the line passed on is
        // "abcde". It is a view into held, so held may be cleared only after the callback returns.
        held.append(whole);
        whole = held;
      }
      if (whole.size() > max_line) {
        why = name + (" " + std::string(too_long));
        return false;
      }
      if (!line(whole)) return false;
      held.clear();
      rest.remove_prefix(lf + 1);
    }
    held.append(rest);
    // Checked per block too, so a line without an end cannot make held grow with the file.
    if (held.size() > max_line) {
      why = name + (" " + std::string(too_long));
      return false;
    }
  }
  if (held.empty()) return true;
  why = name + (" " + std::string(unended));
  return false;
}

bool write_private_file(const char* name, const char* what, const std::string& text,
                        std::string& why) {
  platform::unique_fd fd = open_private(name, O_WRONLY, why);
  if (!fd) return false;
  // Old bytes past the new length go only after the write: 60 bytes over 100 leave 40 to cut. The
  // close is checked as well, since a write error may surface only there.
  if (!platform::write_all(fd.get(), text.data(), text.size()) ||
      ::ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0 || !fd.close()) {
    why = std::string(what) + " cannot be written to " + name;
    return false;
  }
  return true;
}
